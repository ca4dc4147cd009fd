/*
 * Lays out the history page once and then only swaps what its StateView shows. Buttons and the
 * retry signal start a reload on the list, the list announces changes, and refresh() turns its
 * present value into the loading, error, empty or content state. Showing the page asks the list to
 * load. Cards are rebuilt from scratch for each value that arrives.
 */
#include "feedback_history_screen.h"

#include "app/core/images/network_pictures.h"
#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/state_view.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/feedback/state/remote_feedback_list.h"
#include "app/features/feedback/views/feedback_tile.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

FeedbackHistoryScreen::FeedbackHistoryScreen(Router& router, AppScope& scope, QWidget* parent)
    : QWidget(parent),
      router_(router),
      scope_(scope),
      list_(scope.watch<RemoteFeedbackList>()),
      state_(nullptr),
      cards_(nullptr),
      refresh_(new QToolButton()),
      write_(new QPushButton(QStringLiteral("我要反馈"))) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("feedbackHistoryScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#feedbackHistoryScreen { background: %1; }").arg(AppTheme::css(t.background)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  refresh_->setIcon(MaterialIcons::icon(QStringLiteral("refresh"), t.textPrimary, 22));
  refresh_->setIconSize(QSize(22, 22));
  refresh_->setAutoRaise(true);
  refresh_->setCursor(Qt::PointingHandCursor);
  layout->addWidget(new TitleBar(QStringLiteral("历史反馈"), router, refresh_));

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* body = new QWidget();
  body->setObjectName(QStringLiteral("HistoryBody"));
  body->setStyleSheet(QStringLiteral("QWidget#HistoryBody { background: %1; }").arg(AppTheme::css(t.background)));
  cards_ = new QVBoxLayout(body);
  cards_->setContentsMargins(14, 14, 14, 14);
  cards_->setSpacing(12);
  // This stretch pushes the cards to the top and must stay the last item: refresh() clears down to
  // one item and inserts new cards just before it.
  cards_->addStretch(1);
  scroll->setWidget(body);
  state_ = new StateView(scroll);
  layout->addWidget(state_, 1);

  auto* bottom = new QWidget();
  auto* row = new QVBoxLayout(bottom);
  row->setContentsMargins(14, 8, 14, 14);
  write_->setFixedHeight(46);
  write_->setProperty("kind", QStringLiteral("primary"));
  write_->setCursor(Qt::PointingHandCursor);
  row->addWidget(write_);
  layout->addWidget(bottom);

  connect(write_, &QPushButton::clicked, this, [this] { router_.pop(); });
  connect(refresh_, &QToolButton::clicked, this, [this] { runDetached(list_->reload()); });
  connect(state_, &StateView::retry, this, [this] { runDetached(list_->reload()); });
  connect(list_.get(), &Observable::changed, this, &FeedbackHistoryScreen::refresh);
  // Draws the state the list already has, since the signal connected above reports only later
  // changes.
  refresh();
}

void FeedbackHistoryScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  list_->load();
}

QList<FeedbackTile*> FeedbackHistoryScreen::tiles() const {
  QList<FeedbackTile*> shown;
  for (int i = 0; i < cards_->count(); ++i) {
    // The closing stretch has no widget, so the cast yields null and it is left out.
    if (auto* tile = qobject_cast<FeedbackTile*>(cards_->itemAt(i)->widget())) shown << tile;
  }
  return shown;
}

void FeedbackHistoryScreen::refresh() {
  // Loading and error are handled before value() is read, and both return without touching the
  // cards. Cards from an earlier load therefore stay in the layout until a new value replaces
  // them.
  const auto& value = list_->value();
  if (value.isLoading()) {
    state_->showLoading();
    return;
  }
  if (value.hasError()) {
    state_->showError(QStringLiteral("加载失败，请稍后重试"));
    return;
  }
  // With three cards and the stretch the count is 4, so three items are taken and the stretch
  // remains. takeAt() gives up ownership of the item, hence the delete, while the card itself goes
  // through deleteLater() so that events still on their way to it can finish.
  while (cards_->count() > 1) {
    QLayoutItem* item = cards_->takeAt(0);
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const QList<FeedbackListItem>& items = value.value();
  if (items.isEmpty()) {
    state_->showEmpty(QStringLiteral("暂无反馈记录"));
    return;
  }
  NetworkPictures& pictures = scope_.get<NetworkPictures>();
  // Newest first: the service lists the oldest first.
  for (int i = int(items.size()) - 1; i >= 0; --i) {
    // Inserting before the stretch keeps the loop's order: for A, B, C from the service the cards
    // read C, B, A from the top.
    cards_->insertWidget(cards_->count() - 1, new FeedbackTile(items[i], pictures, true));
  }
  state_->showContent();
}

}  // namespace quorvel
