/*
 * Builds the whole dialog once in its constructor: header, title, short bar, scrolling text and
 * button, stacked in that order inside the base dialog's content(). Both texts are settled there,
 * fallbacks included, and the accessors read them back from the labels, so they return what is
 * displayed rather than what was passed in.
 */
#include "bulletin_dialog.h"

#include "app/core/theme/app_theme.h"
#include "app/features/common/views/dialog_header.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace quorvel {

BulletinDialog::BulletinDialog(QWidget* screen, const QString& title, const QString& text)
    : OverlayDialog(screen, true),
      title_(new QLabel(title.isEmpty() ? QStringLiteral("系统公告") : title)),
      content_(new QLabel(text.isEmpty() ? QStringLiteral("暂无内容") : text)),
      ok_(new QPushButton(QStringLiteral("知道了"))) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* header = new DialogHeader(t.primaryDeep, t.primaryLight, QStringLiteral("campaign"));
  addCloseButton(header);
  content()->addWidget(header);
  auto* body = new QVBoxLayout();
  body->setContentsMargins(20, 14, 20, 18);
  body->setSpacing(10);
  // Plain text is set explicitly because a QLabel otherwise detects rich text and would render
  // markup in a bulletin.
  title_->setTextFormat(Qt::PlainText);
  title_->setWordWrap(true);
  title_->setAlignment(Qt::AlignCenter);
  title_->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  body->addWidget(title_);
  auto* bar = new QWidget();
  bar->setFixedSize(36, 3);
  bar->setStyleSheet(QStringLiteral("background: %1; border-radius: 1px;").arg(AppTheme::css(t.primary)));
  body->addWidget(bar, 0, Qt::AlignHCenter);
  content_->setTextFormat(Qt::PlainText);
  content_->setWordWrap(true);
  content_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  content_->setStyleSheet(QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(t.textSecondary)));
  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content_);
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  scroll->viewport()->setAutoFillBackground(false);
  // This has to follow setWidget(), which turns the label's background fill on; otherwise a filled
  // box would cover the dialog's own background.
  content_->setAutoFillBackground(false);
  scroll->setMaximumHeight(360);
  // The height follows the text measured at 280 wide: 200 gives 208, while 400 gives 412, cut to
  // 360, where scrolling takes over.
  scroll->setMinimumHeight(qMin(360, content_->heightForWidth(280) + 8));
  body->addWidget(scroll);
  ok_->setFixedHeight(44);
  ok_->setProperty("kind", QStringLiteral("primary"));
  ok_->setCursor(Qt::PointingHandCursor);
  connect(ok_, &QPushButton::clicked, this, [this] { finish(Outcome::primary); });
  body->addWidget(ok_);
  content()->addLayout(body);
  place();
}

QString BulletinDialog::titleText() const { return title_->text(); }
QString BulletinDialog::contentText() const { return content_->text(); }

}  // namespace quorvel
