/*
 * Shows the account's orders as cards, or a loading, error or empty view in their place. The
 * constructor builds both pages once, wraps them in a StateView and subscribes to the list; the
 * first show event starts the load. From then on each change of the list leads to refresh(), which
 * picks the view and rebuilds the cards when there is a value. Retry only calls fetch again, and
 * its outcome comes back through the same signal.
 */
#include "orders_screen.h"

#include "app/core/router/router.h"
#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/plain_label.h"
#include "app/features/common/views/state_view.h"
#include "app/features/common/views/title_bar.h"
#include "app/features/orders/state/order_list.h"
#include "app/features/orders/views/order_item.h"
#include "platform/desktop/clipboard.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int kCopiedNoticeMs = 2000;

QPushButton* textButton(const QString& text) {
  auto* button = new QPushButton(text);
  button->setProperty("kind", QStringLiteral("text"));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

// A receipt in a grey circle.
QLabel* receiptMark() {
  const AppTheme& t = AppTheme::lightTheme();
  auto* mark = new QLabel();
  mark->setFixedSize(96, 96);
  mark->setAlignment(Qt::AlignCenter);
  mark->setPixmap(MaterialIcons::pixmap(QStringLiteral("receipt_long"), t.muted, 48));
  mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 48px;").arg(AppTheme::css(t.field)));
  return mark;
}

}  // namespace

OrdersScreen::OrdersScreen(Router& router, AppScope& scope, Clipboard& clipboard, QWidget* parent)
    : QWidget(parent),
      router_(router),
      clipboard_(clipboard),
      list_(scope.watch<OrderList>()),
      state_(nullptr),
      pages_(new QStackedWidget()),
      cardsPage_(nullptr),
      cards_(nullptr),
      empty_(new QWidget()),
      buy_(new QPushButton(QStringLiteral("去购买会员"))),
      complain_(textButton(QStringLiteral("投诉"))),
      titleComplain_(textButton(QStringLiteral("投诉"))) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("ordersScreen"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#ordersScreen { background: %1; }").arg(AppTheme::css(t.background)));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(QStringLiteral("我的订单"), router, titleComplain_));

  auto* scroll = new QScrollArea();
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  cardsPage_ = new QWidget();
  cardsPage_->setObjectName(QStringLiteral("OrdersBody"));
  cardsPage_->setStyleSheet(QStringLiteral("QWidget#OrdersBody { background: %1; }").arg(AppTheme::css(t.background)));
  cards_ = new QVBoxLayout(cardsPage_);
  cards_->setContentsMargins(14, 14, 14, 20);
  cards_->setSpacing(12);
  // This stretch pushes the cards to the top and must remain the last item of the layout:
  // refresh() clears and inserts in front of it.
  cards_->addStretch(1);
  scroll->setWidget(cardsPage_);

  auto* column = new QVBoxLayout(empty_);
  column->setContentsMargins(32, 24, 32, 24);
  column->setSpacing(12);
  column->addStretch(2);
  column->addWidget(receiptMark(), 0, Qt::AlignHCenter);
  column->addSpacing(6);
  auto* heading =
      plainLabel(QStringLiteral("暂无订单记录"),
                 QStringLiteral("font-size: 17px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  heading->setAlignment(Qt::AlignCenter);
  column->addWidget(heading);
  auto* hint = plainLabel(QStringLiteral("购买会员后，订单记录会显示在这里"),
                          QStringLiteral("font-size: 14px; color: %1;").arg(AppTheme::css(t.textSecondary)));
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  column->addWidget(hint);
  column->addSpacing(16);
  buy_->setProperty("kind", QStringLiteral("primary"));
  buy_->setFixedHeight(46);
  buy_->setCursor(Qt::PointingHandCursor);
  column->addWidget(buy_);
  column->addWidget(complain_, 0, Qt::AlignHCenter);
  column->addStretch(3);

  // The scroll area has to be added first, because refresh() finds it again as page 0.
  pages_->addWidget(scroll);
  pages_->addWidget(empty_);
  state_ = new StateView(pages_);
  layout->addWidget(state_, 1);

  auto complain = [this] { router_.push(QStringLiteral("/customer-service")); };
  connect(titleComplain_, &QPushButton::clicked, this, complain);
  connect(complain_, &QPushButton::clicked, this, complain);
  connect(buy_, &QPushButton::clicked, this, [this] { router_.go(QStringLiteral("/subscription")); });
  connect(state_, &StateView::retry, this, [this] { runDetached(list_->fetch()); });
  connect(list_.get(), &Observable::changed, this, &OrdersScreen::refresh);
  // Draws the state the list already has, since the connection above reports only later changes.
  refresh();
}

OrdersScreen::~OrdersScreen() = default;

void OrdersScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A widget gets another show event after it was hidden, so the flag limits the automatic load to
  // the first one; later loads come from the retry button.
  if (asked_) return;
  asked_ = true;
  runDetached(list_->fetch());
}

bool OrdersScreen::emptyShown() const {
  // The current page alone does not tell: empty_ can still be the current page while a reload
  // shows the spinner or an error.
  return state_->state() == StateView::State::content && pages_->currentWidget() == empty_;
}

QList<OrderItem*> OrdersScreen::items() const {
  QList<OrderItem*> shown;
  for (int i = 0; i < cards_->count(); ++i) {
    // The trailing stretch has no widget, so the cast gives null and it is left out.
    if (auto* item = qobject_cast<OrderItem*>(cards_->itemAt(i)->widget())) shown << item;
  }
  return shown;
}

void OrdersScreen::refresh() {
  const auto& value = list_->value();
  // Loading and errors return early and leave the old cards and the current page untouched; these
  // change only when a list arrives.
  if (value.isLoading()) {
    state_->showLoading();
    return;
  }
  if (value.hasError()) {
    const QString message = value.errorMessage();
    state_->showError(message.isEmpty() ? QStringLiteral("加载失败，请稍后重试") : message);
    return;
  }
  // Takes items from the front until just the stretch is left. takeAt hands over the layout item,
  // and deleting that does not delete its widget, so the card is released separately; deleteLater
  // waits for the event loop, in case the card is still handling an event.
  while (cards_->count() > 1) {
    QLayoutItem* item = cards_->takeAt(0);
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
  const QList<OrderModel>& orders = value.value();
  for (const OrderModel& order : orders) {
    auto* item = new OrderItem(order);
    connect(item, &OrderItem::copyAsked, this, &OrdersScreen::copy);
    // Inserting right before the stretch keeps the order of the list: with two cards in place the
    // count is 3, so the third card goes to index 2.
    cards_->insertWidget(cards_->count() - 1, item);
  }
  pages_->setCurrentWidget(orders.isEmpty() ? empty_ : pages_->widget(0));
  state_->showContent();
}

void OrdersScreen::copy(const QString& orderId) {
  clipboard_.setText(orderId);
  // The notice goes on the router's topmost widget, or on this screen when the router has none.
  QWidget* screen = router_.topmost() ? router_.topmost() : this;
  Notice::show(screen, QStringLiteral("订单号已复制"), kCopiedNoticeMs);
}

}  // namespace quorvel
