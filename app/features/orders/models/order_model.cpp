/*
 * Reads orders out of two JSON shapes and gives the texts a card shows for them. Both readers go
 * through the same small helpers, so a missing or malformed member ends as a default value and
 * does not make the read fail. Status keys and payment texts are written in a form the readers
 * here map back to the same status and kind.
 */
#include "order_model.h"

#include <array>
#include <cmath>

namespace quorvel {

namespace {

// orderStatusFromKey searches this list, so a status left out of it would be written by toJson but
// read back as pending.
constexpr std::array kStatuses = {OrderStatus::paid, OrderStatus::pending, OrderStatus::cancelled,
                                  OrderStatus::expired};

QString textOf(const Json& object, const char* key) {
  const Json* value = member(object, key);
  return value ? textForm(*value) : QString();
}

// A finite decimal number, else 0 (never "-0": it would show as "¥-0.00").
double amountFrom(const QString& text) {
  bool ok = false;
  const double amount = text.trimmed().toDouble(&ok);
  if (!ok || !std::isfinite(amount)) return 0;
  // Adding positive zero turns -0.0 into 0.0 and leaves other values as they are.
  return amount + 0.0;
}

// A time is kept only within the years ISO-8601 writes with four digits, in
// UTC and here: beyond them it is no time an order was placed at.
std::optional<QDateTime> valid(const QDateTime& time) {
  if (!time.isValid()) return std::nullopt;
  // Both views are checked because the zone can move a time over the edge: 9999-12-31T23:30Z falls
  // in year 10000 at UTC+1.
  for (const QDateTime& seen : {time.toUTC(), time.toLocalTime()}) {
    const int year = seen.date().year();
    if (year < 1 || year > 9999) return std::nullopt;
  }
  return time;
}

std::optional<QDateTime> timeFrom(QString text) {
  if (text.isEmpty()) return std::nullopt;
  // Index 10 is the place right after yyyy-MM-dd, so "2024-05-01 08:30:00" becomes
  // "2024-05-01T08:30:00"; a date alone has 10 characters and is left as it is.
  if (text.size() > 10 && text.at(10) == QLatin1Char(' ')) text[10] = QLatin1Char('T');
  return valid(QDateTime::fromString(text, Qt::ISODateWithMs));
}

}  // namespace

QString orderStatusKey(OrderStatus status) {
  switch (status) {
    case OrderStatus::paid: return QStringLiteral("paid");
    case OrderStatus::pending: break;
    case OrderStatus::cancelled: return QStringLiteral("cancelled");
    case OrderStatus::expired: return QStringLiteral("expired");
  }
  // Reached by pending and by a value outside the enum, so either still gets a key.
  return QStringLiteral("pending");
}

std::optional<OrderStatus> orderStatusFromKey(const QString& key) {
  for (OrderStatus status : kStatuses) {
    if (orderStatusKey(status) == key) return status;
  }
  return std::nullopt;
}

QString orderStatusLabel(OrderStatus status) {
  switch (status) {
    case OrderStatus::paid: return QStringLiteral("已支付");
    case OrderStatus::pending: break;
    case OrderStatus::cancelled: return QStringLiteral("已取消");
    case OrderStatus::expired: return QStringLiteral("已过期");
  }
  return QStringLiteral("待支付");
}

PaymentMethod PaymentMethod::fromText(const QString& text) {
  const QString key = text.toLower();
  // The text keeps its own case while only the lowered key is compared: "WeChat" gives
  // Kind::wechat with the text "WeChat", which toJson writes and fromText maps to the same kind
  // again.
  PaymentMethod method{Kind::other, text};
  if (key == QLatin1String("alipay")) {
    method.kind = Kind::alipay;
  } else if (key == QLatin1String("wechat") || key == QLatin1String("wxpay") || key == QLatin1String("weixin")) {
    method.kind = Kind::wechat;
  } else if (key == QLatin1String("card") || key == QLatin1String("bank") || key == QLatin1String("unionpay")) {
    method.kind = Kind::card;
  }
  return method;
}

QString PaymentMethod::label() const {
  switch (kind) {
    case Kind::wechat: return QStringLiteral("微信支付");
    case Kind::alipay: return QStringLiteral("支付宝");
    case Kind::card: return QStringLiteral("银行卡");
    case Kind::other: break;
  }
  return text.isEmpty() ? QStringLiteral("其他") : text;
}

QString PaymentMethod::picture() const {
  switch (kind) {
    case Kind::wechat: return QStringLiteral(":/assets/images/pay_wechat.png");
    case Kind::alipay: return QStringLiteral(":/assets/images/pay_ali.png");
    case Kind::card:
    case Kind::other: break;
  }
  return {};
}

OrderModel OrderModel::fromServiceJson(const Json& object) {
  OrderModel order;
  order.orderId = textOf(object, "order_id");
  order.id = order.orderId;
  order.title = textOf(object, "name");
  order.amount = amountFrom(textOf(object, "pay_price"));
  bool ok = false;
  const qint64 status = textOf(object, "pay_status").toLongLong(&ok);
  // Cancelled and expired do not come out of this reader: "1" gives paid, while "2", "abc" and ""
  // give pending.
  order.status = ok && status == 1 ? OrderStatus::paid : OrderStatus::pending;
  order.paymentMethod = PaymentMethod::fromText(textOf(object, "pay_type"));
  order.purchaseTime = timeFrom(textOf(object, "created_at"));
  return order;
}

OrderModel OrderModel::fromJson(const Json& object) {
  OrderModel order;
  order.id = textOf(object, "id");
  order.orderId = textOf(object, "orderId");
  order.title = textOf(object, "title");
  const Json* amount = member(object, "amount");
  // A number is taken directly; other values go through their text form, so the string "12.50"
  // gives 12.5.
  if (amount && amount->is_number()) {
    const double value = amount->get<double>();
    order.amount = std::isfinite(value) ? value + 0.0 : 0;
  } else if (amount) {
    order.amount = amountFrom(textForm(*amount));
  }
  order.status = orderStatusFromKey(textOf(object, "status")).value_or(OrderStatus::pending);
  order.paymentMethod = PaymentMethod::fromText(textOf(object, "paymentMethod"));
  order.purchaseTime = timeFrom(textOf(object, "purchaseTime"));
  return order;
}

Json OrderModel::toJson() const {
  Json object = Json::object();
  object["id"] = toUtf8(id);
  object["orderId"] = toUtf8(orderId);
  object["title"] = toUtf8(title);
  object["amount"] = amount;
  object["status"] = toUtf8(orderStatusKey(status));
  object["paymentMethod"] = toUtf8(paymentMethod.text);
  // The UTC form carries its zone, so reading it back does not depend on the local one, and the
  // times compare equal as instants.
  object["purchaseTime"] = purchaseTime ? Json(toUtf8(purchaseTime->toUTC().toString(Qt::ISODateWithMs))) : Json();
  return object;
}

QString OrderModel::amountText() const { return QStringLiteral("¥") + QString::number(amount, 'f', 2); }

QString OrderModel::purchaseTimeText() const {
  if (!purchaseTime) return QStringLiteral("--");
  return purchaseTime->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace quorvel
