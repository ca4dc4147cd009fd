/*
 * Keeps four pages in a stacked layout, for content, loading, error and empty, and shows one at a
 * time. Each show method records the state and switches the page together, so state() and
 * message() agree with what is visible. The error page's button only emits retry(); whoever
 * listens has to load again and choose the next page.
 */
#include "state_view.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/spinner.h"

#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QLabel* messageLabel() {
  auto* label = new QLabel();
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setStyleSheet(
      QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(AppTheme::lightTheme().textSecondary)));
  return label;
}

// The equal stretches above and below hold the parts in the vertical middle, and the layout makes
// the new page their parent.
QWidget* centred(std::initializer_list<QWidget*> parts) {
  auto* page = new QWidget();
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(14);
  column->addStretch();
  for (QWidget* part : parts) column->addWidget(part, 0, Qt::AlignHCenter);
  column->addStretch();
  return page;
}

}  // namespace

// Adding the pages to the layout makes them children of this view, the given content included, so
// they are deleted with it. A null content is replaced by a blank widget, which leaves
// showContent() a page to show.
StateView::StateView(QWidget* content, QWidget* parent)
    : QWidget(parent),
      pages_(new QStackedLayout(this)),
      content_(content ? content : new QWidget()),
      errorText_(messageLabel()),
      emptyText_(messageLabel()),
      errorIcon_(new QLabel()),
      retry_(new QPushButton(QStringLiteral("重试"))) {
  const AppTheme& t = AppTheme::lightTheme();
  // Goes through the setter so that the stored icon name and the picture start out the same.
  setErrorIcon(QStringLiteral("error_outline"));
  retry_->setProperty("kind", QStringLiteral("primary"));
  retry_->setFixedSize(120, 40);
  retry_->setCursor(Qt::PointingHandCursor);
  connect(retry_, &QPushButton::clicked, this, &StateView::retry);
  auto* emptyIcon = new QLabel();
  emptyIcon->setPixmap(MaterialIcons::pixmap(QStringLiteral("inbox"), t.muted, 48));
  loading_ = centred({new Spinner()});
  error_ = centred({errorIcon_, errorText_, retry_});
  empty_ = centred({emptyIcon, emptyText_});
  pages_->addWidget(content_);
  pages_->addWidget(loading_);
  pages_->addWidget(error_);
  pages_->addWidget(empty_);
  showContent();
}

void StateView::showLoading() {
  state_ = State::loading;
  pages_->setCurrentWidget(loading_);
}

void StateView::showError(const QString& message) {
  state_ = State::error;
  errorText_->setText(message);
  pages_->setCurrentWidget(error_);
}

void StateView::showEmpty(const QString& text) {
  state_ = State::empty;
  emptyText_->setText(text);
  pages_->setCurrentWidget(empty_);
}

void StateView::setErrorIcon(const QString& name) {
  errorIconName_ = name;
  errorIcon_->setPixmap(MaterialIcons::pixmap(name, AppTheme::lightTheme().muted, 48));
}

void StateView::showContent() {
  state_ = State::content;
  pages_->setCurrentWidget(content_);
}

// The labels keep their text after the page changes, so the state decides which one counts: after
// showError() and then showContent() the result is empty, although the error label still holds its
// message.
QString StateView::message() const {
  switch (state_) {
    case State::error: return errorText_->text();
    case State::empty: return emptyText_->text();
    default: return {};
  }
}

}  // namespace quorvel
