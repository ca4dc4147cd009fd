/*
 * Builds a message dialog's column, from an optional icon through title and wrapped text to a row
 * of buttons, inside the card that OverlayDialog provides. Each button calls finish() with an
 * outcome taken from its place in the list, so callers learn the choice through the base class's
 * result() or done(). The setters restyle widgets the constructor has already built. The error
 * form is the same dialog with a fixed icon, a single button and no closing by outside taps.
 */
#include "message_dialog.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvel {

MessageDialog::MessageDialog(QWidget* screen, const QString& title, const QString& text, const QStringList& buttons,
                             bool closesOnOutsideTap, const QString& icon)
    : OverlayDialog(screen, closesOnOutsideTap), title_(new QLabel(title)), text_(new QLabel(text)) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* box = new QVBoxLayout();
  box->setContentsMargins(24, 24, 24, 20);
  box->setSpacing(12);
  if (!icon.isEmpty()) {
    auto* badge = new QLabel();
    // The icon name also picks the colour: error_outline is drawn in the theme's error colour, any
    // other name in its primary colour.
    badge->setPixmap(MaterialIcons::pixmap(icon, icon == QLatin1String("error_outline") ? t.error : t.primary, 44));
    badge->setAlignment(Qt::AlignCenter);
    box->addWidget(badge);
  }
  title_->setTextFormat(Qt::PlainText);
  title_->setAlignment(Qt::AlignCenter);
  title_->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  box->addWidget(title_);
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setAlignment(Qt::AlignCenter);
  text_->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(t.textSecondary)));
  box->addWidget(text_);
  box->addSpacing(8);
  auto* row = new QHBoxLayout();
  row->setSpacing(12);
  for (int i = 0; i < buttons.size(); ++i) {
    auto* b = new QPushButton(buttons[i]);
    b->setFixedHeight(44);
    b->setCursor(Qt::PointingHandCursor);
    if (i == 0) {
      b->setProperty("kind", QStringLiteral("primary"));
    } else {
      b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 12px; "
                                      "font-size: 15px; }")
                           .arg(AppTheme::css(t.field), AppTheme::css(t.textPrimary)));
    }
    // Only the position counts: index 0 gives primary and every later index secondary, so the
    // outcome could not tell a third button from the second.
    const Outcome outcome = i == 0 ? Outcome::primary : Outcome::secondary;
    connect(b, &QPushButton::clicked, this, [this, outcome] { finish(outcome); });
    buttons_ << b;
  }
  // The primary button sits on the right of a pair.
  for (int i = int(buttons_.size()) - 1; i >= 0; --i) row->addWidget(buttons_[i]);
  box->addLayout(row);
  content()->addLayout(box);
  // The base constructor placed the card while it was still empty, so it is measured again now
  // that the content is in.
  place();
}

QString MessageDialog::title() const { return title_->text(); }
QString MessageDialog::text() const { return text_->text(); }

void MessageDialog::setTextSelectable() {
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
}

void MessageDialog::setTextColor(const QColor& color) {
  // A new style sheet replaces the label's earlier one entirely, so the font size has to be
  // repeated here.
  text_->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(color)));
}

void MessageDialog::setPrimaryDestructive() {
  if (buttons_.isEmpty()) return;
  // The property is cleared first: setting the style sheet afterwards makes Qt work out the
  // button's style again, and by then rules that select on kind no longer match.
  buttons_.first()->setProperty("kind", QVariant());
  buttons_.first()->setStyleSheet(
      QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 12px; font-size: 15px; "
                     "font-weight: 600; }")
          .arg(AppTheme::css(AppTheme::lightTheme().error)));
}

bool MessageDialog::textSelectable() const {
  return text_->textInteractionFlags().testFlag(Qt::TextSelectableByMouse);
}
QPushButton* MessageDialog::button(int index) const {
  return index >= 0 && index < buttons_.size() ? buttons_[index] : nullptr;
}

ErrorDialog::ErrorDialog(QWidget* screen, const QString& title, const QString& text, const QString& button)
    : MessageDialog(screen, title, text, {button}, false, QStringLiteral("error_outline")) {}

}  // namespace quorvel
