#pragma once
// OrdersScreen ("/orders", "我的订单"): the account's orders, one OrderItem
// each in the service's order. The title bar's "投诉" opens
// "/customer-service".
//
// Each visit loads the list again (on the first show). While it loads the
// screen shows a spinner; a failed list shows why (the service's message,
// else "加载失败，请稍后重试") with "重试", which asks again. Only a list the
// service gave empty shows the empty view: a receipt in a grey circle,
// "暂无订单记录", "购买会员后，订单记录会显示在这里", "去购买会员" (the
// subscription tab, replacing the stack) and "投诉".
//
// "复制" on a card puts its order number on the clipboard and says
// "订单号已复制".

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <memory>

class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace quorvel {

class Clipboard;
class OrderItem;
class OrderList;
class Router;
class StateView;

class OrdersScreen : public QWidget {
  Q_OBJECT
 public:
  OrdersScreen(Router& router, AppScope& scope, Clipboard& clipboard, QWidget* parent = nullptr);
  ~OrdersScreen() override;

  StateView* state() const { return state_; }
  // Whether the empty view is shown (the state then is content).
  bool emptyShown() const;
  QWidget* emptyView() const { return empty_; }
  QPushButton* buyButton() const { return buy_; }
  QPushButton* complainButton() const { return complain_; }  // the empty view's
  QPushButton* titleComplainButton() const { return titleComplain_; }
  QList<OrderItem*> items() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();
  void copy(const QString& orderId);

  Router& router_;
  Clipboard& clipboard_;
  std::shared_ptr<OrderList> list_;
  StateView* state_;
  QStackedWidget* pages_;
  QWidget* cardsPage_;
  QVBoxLayout* cards_;
  QWidget* empty_;
  QPushButton* buy_;
  QPushButton* complain_;
  QPushButton* titleComplain_;
  bool asked_ = false;
};

}  // namespace quorvel
