/*
 * Fills an OverlayDialog with a spinner above a line of text, on a card at most 200 wide that
 * neither an outside tap nor Escape closes.
 */
#include "progress_dialog.h"

#include "app/core/theme/app_theme.h"
#include "app/features/common/views/spinner.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

ProgressDialog::ProgressDialog(QWidget* screen, const QString& text)
    : OverlayDialog(screen, false, 200), label_(new QLabel(text)) {
  auto* box = new QVBoxLayout();
  box->setContentsMargins(20, 24, 20, 20);
  box->setSpacing(14);
  box->addWidget(new Spinner(40), 0, Qt::AlignHCenter);
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignCenter);
  label_->setStyleSheet(
      QStringLiteral("color: %1; font-size: 14px;").arg(AppTheme::css(AppTheme::lightTheme().textPrimary)));
  box->addWidget(label_);
  content()->addLayout(box);
  // Measures the card again, since the base constructor sized it before the spinner and text were
  // added.
  place();
}

QString ProgressDialog::text() const { return label_->text(); }

}  // namespace quorvel
