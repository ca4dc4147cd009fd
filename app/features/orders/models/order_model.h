#pragma once
// OrderModel: one order of the account, as the service lists it
// ("/api/order_list"). Read leniently, member by member (a null member counts
// as missing):
//
//   id, orderId    "order_id" in text form; "" without it
//   title          "name" in text form; "" without it
//   amount         "pay_price" in text form read as a decimal number; 0
//                  without it, for a text that is no finite number
//   status         "pay_status" in text form read as an integer: 1 is paid,
//                  anything else (no value included) pending
//   paymentMethod  "pay_type" in text form, compared in lower case: "alipay";
//                  "wechat", "wxpay", "weixin"; "card", "bank", "unionpay";
//                  any other text is shown as it came; none shows "其他"
//   purchaseTime   "created_at" in text form as ISO-8601 (a blank instead of
//                  the "T" too; without a zone it is local time); nothing for
//                  a text that does not parse or no value: the card then
//                  shows "--", never a time made up
//
// The JSON form (toJson/fromJson) is the value itself, under "id", "orderId",
// "title", "amount", "status" ("paid", "pending", "cancelled", "expired"),
// "paymentMethod" (the method's own text, "" without one) and "purchaseTime"
// (ISO-8601 with milliseconds in UTC, null without a time); it reads back as
// the same order. A service object is read by fromServiceJson.

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace quorvel {

enum class OrderStatus { paid, pending, cancelled, expired };

QString orderStatusKey(OrderStatus status);  // "paid", ...
std::optional<OrderStatus> orderStatusFromKey(const QString& key);
QString orderStatusLabel(OrderStatus status);  // "已支付", "待支付", "已取消", "已过期"

// How an order was paid: the kind the card draws, and the service's own text.
struct PaymentMethod {
  enum class Kind { wechat, alipay, card, other };
  Kind kind = Kind::other;
  QString text;  // as the service sent it ("" without one)

  static PaymentMethod fromText(const QString& text);
  // "微信支付", "支付宝", "银行卡", the text itself, or "其他" without one.
  QString label() const;
  // The picture beside the label: alipay and wechat only, "" otherwise.
  QString picture() const;

  bool operator==(const PaymentMethod&) const = default;
};

struct OrderModel {
  QString id;
  QString orderId;
  QString title;
  double amount = 0;
  OrderStatus status = OrderStatus::pending;
  PaymentMethod paymentMethod;
  std::optional<QDateTime> purchaseTime;

  bool operator==(const OrderModel&) const = default;

  // One object of "/api/order_list".
  static OrderModel fromServiceJson(const Json& object);
  // The JSON form above.
  static OrderModel fromJson(const Json& object);
  Json toJson() const;

  // "¥" and the amount with two decimals.
  QString amountText() const;
  // purchaseTime in local time as "yyyy-MM-dd HH:mm:ss", or "--" without one.
  QString purchaseTimeText() const;
  QString statusLabel() const { return orderStatusLabel(status); }
};

}  // namespace quorvel
