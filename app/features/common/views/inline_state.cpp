/*
 * Stacks three pages, content, loading and message, and shows one at a time. Each show method
 * records the state, prepares its page and ends in select(), which switches the page and the size.
 * Error and empty share the message page, so both set its text, colour and retry button afresh
 * each time.
 */
#include "inline_state.h"

#include "app/core/theme/app_theme.h"
#include "app/features/common/views/spinner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>

namespace quorvel {

// A null content is replaced by an empty widget, so select() can use all three pages unchecked.
InlineState::InlineState(QWidget* content, QWidget* parent)
    : QWidget(parent),
      pages_(new QStackedLayout(this)),
      content_(content ? content : new QWidget()),
      loading_(new QWidget()),
      message_(new QWidget()),
      text_(new QLabel()),
      retry_(new QPushButton(QStringLiteral("重试"))) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* spin = new QHBoxLayout(loading_);
  spin->setContentsMargins(0, 16, 0, 16);
  spin->addWidget(new Spinner(28), 0, Qt::AlignCenter);

  auto* row = new QHBoxLayout(message_);
  row->setContentsMargins(4, 12, 4, 12);
  row->setSpacing(10);
  // Plain text keeps a message that contains markup from being rendered as rich text.
  text_->setTextFormat(Qt::PlainText);
  text_->setWordWrap(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  row->addWidget(text_, 1);
  retry_->setCursor(Qt::PointingHandCursor);
  retry_->setFixedHeight(30);
  retry_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 8px; "
                                       "padding: 0 14px; font-size: 13px; }")
                            .arg(AppTheme::css(t.field), AppTheme::css(t.primary)));
  connect(retry_, &QPushButton::clicked, this, &InlineState::retry);
  row->addWidget(retry_, 0, Qt::AlignVCenter);

  pages_->addWidget(content_);
  pages_->addWidget(loading_);
  pages_->addWidget(message_);
  // Must follow the adding of the pages, since select() makes one of them current.
  showContent();
}

void InlineState::showLoading() {
  state_ = State::loading;
  select(loading_);
}

void InlineState::showError(const QString& text, bool canRetry) {
  state_ = State::error;
  text_->setText(text);
  text_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().error)));
  // Set on each error, because showEmpty() or an earlier error may have hidden the button.
  retry_->setVisible(canRetry);
  select(message_);
}

void InlineState::showEmpty(const QString& text) {
  state_ = State::empty;
  text_->setText(text);
  text_->setStyleSheet(QStringLiteral("font-size: 13px; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().muted)));
  retry_->hide();
  select(message_);
}

void InlineState::showContent() {
  state_ = State::content;
  select(content_);
}

// The part takes the height of the page shown, not that of the tallest page
// (a failed list would otherwise keep the room of its cards).
void InlineState::select(QWidget* page) {
  // The stacked layout counts an Ignored page as zero in its size hint. With content 300 high and
  // a message 54 high, showing the message gives 54 instead of 300.
  for (QWidget* each : {content_, loading_, message_}) {
    each->setSizePolicy(each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored,
                        each == page ? QSizePolicy::Preferred : QSizePolicy::Ignored);
  }
  pages_->setCurrentWidget(page);
  // Tells the surrounding layout to ask for the new size.
  updateGeometry();
}

// The label keeps its old text while loading or content is shown, so the state decides whether it
// counts.
QString InlineState::text() const {
  return state_ == State::error || state_ == State::empty ? text_->text() : QString();
}

}  // namespace quorvel
