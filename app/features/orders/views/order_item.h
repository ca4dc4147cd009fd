#pragma once
// OrderItem: one order as a white card. At the top the title in bold (two
// lines at most, elided) with "购买时间：" and the time ("--" without one)
// under it, and the status chip on the right ("已支付" green, "待支付" amber,
// "已取消" red, "已过期" grey); under a thin line "订单金额" with the amount
// ("¥" and two decimals), "订单号" with the number and a small "复制" (which
// emits copyAsked with the number) and "支付方式" with the method's picture
// (alipay and wechat) and its name. Every text from the service is shown as
// plain text.

#include "app/features/orders/models/order_model.h"

#include <QFrame>
#include <QLabel>

class QPushButton;

namespace quorvel {

// A label that shows its text on two lines at most, the second one elided
// when the text needs more.
class TwoLineLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TwoLineLabel(const QString& text, QWidget* parent = nullptr);

  QString fullText() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fit();

  QString full_;
};

class OrderItem : public QFrame {
  Q_OBJECT
 public:
  explicit OrderItem(const OrderModel& order, QWidget* parent = nullptr);

  const OrderModel& order() const { return order_; }
  TwoLineLabel* titleLabel() const { return title_; }
  QString timeText() const { return time_->text(); }
  QLabel* statusChip() const { return status_; }
  QString amountText() const { return amount_->text(); }
  QString orderIdText() const { return orderId_->text(); }
  QPushButton* copyButton() const { return copy_; }
  QString methodText() const { return method_->text(); }
  QLabel* methodPicture() const { return picture_; }  // nullptr without a picture

 signals:
  void copyAsked(const QString& orderId);

 private:
  OrderModel order_;
  TwoLineLabel* title_;
  QLabel* time_;
  QLabel* status_;
  QLabel* amount_;
  QLabel* orderId_;
  QPushButton* copy_;
  QLabel* method_;
  QLabel* picture_ = nullptr;
};

}  // namespace quorvel
