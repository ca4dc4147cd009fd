// The orders as read from the service: each member's reading rule as the
// card shows it, the time that is never made up, the JSON form, and the
// list reply.

#include "app/core/network/api_response.h"
#include "app/features/orders/models/order_model.h"
#include "app/features/orders/models/order_replies.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Builds a reply as the network layer would hand it over. No data at all (std::nullopt) and data
// that is JSON null are different inputs, and the list test uses both.
ApiResponse reply(qint64 code, std::optional<Json> data, QString msg = QStringLiteral("ok")) {
  return ApiResponse{code, std::move(msg), std::move(data), std::nullopt};
}

OrderModel read(const Json& object) { return OrderModel::fromServiceJson(object); }

}  // namespace

// An order is read without ever failing: a member that is missing or unusable falls back to
// pending, 0 or "其他", and the card shows that.
TEST(OrderModel, ReadsEachMemberAsTheCardShowsIt) {
  struct Case {
    const char* name;
    Json object;
    QString status;
    QString amount;
    QString method;
  };
  // Paid means exactly the integer 1 or the text "1"; 1.0 is a JSON float and stays pending.
  // Amounts are rounded to two decimals, so "9.999" shows as ¥10.00, and "-0" shows without its
  // sign.
  const Case cases[] = {
      {"pay_status number 1, price as a number, alipay",
       {{"pay_status", 1}, {"pay_price", 29.9}, {"pay_type", "alipay"}},
       "已支付",
       "¥29.90",
       "支付宝"},
      {"pay_status text 1, price as a text, Alipay in capitals",
       {{"pay_status", "1"}, {"pay_price", "29.9"}, {"pay_type", "Alipay"}},
       "已支付",
       "¥29.90",
       "支付宝"},
      {"pay_status 0, price missing, wechat",
       {{"pay_status", 0}, {"pay_type", "wechat"}},
       "待支付",
       "¥0.00",
       "微信支付"},
      {"pay_status 2, price not a number, the other names of wechat",
       {{"pay_status", 2}, {"pay_price", "免费"}, {"pay_type", "WXPAY"}},
       "待支付",
       "¥0.00",
       "微信支付"},
      {"pay_status absent, weixin", {{"pay_type", "weixin"}}, "待支付", "¥0.00", "微信支付"},
      {"pay_status 1.0 is no integer; a card",
       {{"pay_status", 1.0}, {"pay_type", "unionpay"}},
       "待支付",
       "¥0.00",
       "银行卡"},
      {"bank is a card, an integer price", {{"pay_type", "Bank"}, {"pay_price", 238}}, "待支付", "¥238.00", "银行卡"},
      {"an unknown method keeps its own text",
       {{"pay_type", "paypal"}, {"pay_price", "9.999"}},
       "待支付",
       "¥10.00",
       "paypal"},
      {"no method is 其他", {{"pay_price", "-0"}}, "待支付", "¥0.00", "其他"},
      {"null members count as missing",
       {{"pay_type", nullptr}, {"pay_price", nullptr}, {"pay_status", nullptr}},
       "待支付",
       "¥0.00",
       "其他"},
      {"an empty method is 其他, infinity no amount",
       {{"pay_type", ""}, {"pay_price", "inf"}},
       "待支付",
       "¥0.00",
       "其他"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const OrderModel order = read(c.object);
    EXPECT_EQ(order.statusLabel(), c.status);
    EXPECT_EQ(order.amountText(), c.amount);
    EXPECT_EQ(order.paymentMethod.label(), c.method);
  }

  // Only alipay and wechat have a picture.
  EXPECT_EQ(read({{"pay_type", "ALIPAY"}}).paymentMethod.picture(), QStringLiteral(":/assets/images/pay_ali.png"));
  // The method's name is matched whatever its case, for the picture as for the label. Methods
  // without a picture give an empty path, not a general one.
  EXPECT_EQ(read({{"pay_type", "wechat"}}).paymentMethod.picture(), QStringLiteral(":/assets/images/pay_wechat.png"));
  for (const char* other : {"card", "paypal", ""}) EXPECT_EQ(read({{"pay_type", other}}).paymentMethod.picture(), "");

  // The number and title in text form, the number as the id too.
  const OrderModel numbered = read({{"order_id", 20240501}, {"name", "VIP月卡"}});
  // A number is accepted for order_id and turned into text; the same text is used for id, as the
  // service's object has no separate one here.
  EXPECT_EQ(numbered.orderId, QStringLiteral("20240501"));
  EXPECT_EQ(numbered.id, QStringLiteral("20240501"));
  EXPECT_EQ(numbered.title, QStringLiteral("VIP月卡"));
  // An object without members equals a default order, so the defaults of OrderModel are also the
  // fallbacks of the reader; changing one changes the other.
  EXPECT_EQ(read(Json::object()), OrderModel());

  // Every status has its own label.
  EXPECT_EQ(orderStatusLabel(OrderStatus::cancelled), QStringLiteral("已取消"));
  EXPECT_EQ(orderStatusLabel(OrderStatus::expired), QStringLiteral("已过期"));
}

// A time is taken from text only. Whatever cannot be read shows "--", and the current time is
// never put in its place.
TEST(OrderModel, ReadsThePurchaseTimeAndNeverMakesOneUp) {
  // A text without a zone is taken as local time, which is why this value has none either.
  const QDateTime local(QDate(2024, 5, 1), QTime(18, 30, 15));
  struct Case {
    const char* name;
    Json value;
    QString shown;
  };
  // For the text in UTC the expected value is worked out from 1714557600, which is 10:00 UTC that
  // day, so the case holds in any time zone. The same number given as the member itself is not
  // accepted as a time.
  const Case cases[] = {
      {"a blank instead of the T", "2024-05-01 18:30:15", "2024-05-01 18:30:15"},
      {"the T", "2024-05-01T18:30:15", "2024-05-01 18:30:15"},
      {"in UTC, shown here", "2024-05-01T10:00:00Z",
       QDateTime::fromSecsSinceEpoch(1714557600).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
      {"not a time", "昨天", "--"},
      {"a date out of range", "2024-13-01 10:00:00", "--"},
      {"an empty text", "", "--"},
      {"a number", 1714557600, "--"},
      {"null", nullptr, "--"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read({{"created_at", c.value}}).purchaseTimeText(), c.shown);
  }
  // Checks the stored moment as well, since the table above only sees the text made from it.
  EXPECT_EQ(read({{"created_at", "2024-05-01 18:30:15"}}).purchaseTime, local);
  EXPECT_EQ(read({{"created_at", "2024-05-01 18:30:15"}}), read({{"created_at", "2024-05-01T18:30:15"}}));
  EXPECT_EQ(read(Json::object()).purchaseTime, std::nullopt);
}

// Writes each order to JSON and reads it back. This is the app's own form, with keys that differ
// from the service's, so it goes through fromJson and not fromServiceJson.
TEST(OrderModel, TheJsonFormReadsBackAsTheSameOrder) {
  // The last two are built by hand to cover expired and cancelled, which no pay_status above leads
  // to. The final time ends in 123 milliseconds, which a form with whole seconds would lose.
  const OrderModel orders[] = {
      read({{"order_id", "Q1"},
            {"name", "SVIP年卡"},
            {"pay_price", "182.50"},
            {"pay_status", 1},
            {"pay_type", "Alipay"},
            {"created_at", "2024-05-01 18:30:15"}}),
      read({{"pay_type", "paypal"}, {"pay_price", 0.1}}),
      OrderModel(),
      OrderModel{"a", "b", "c", 1.5, OrderStatus::expired, PaymentMethod::fromText(QStringLiteral("card")), {}},
      OrderModel{"", "", "", 0, OrderStatus::cancelled, {}, QDateTime::fromMSecsSinceEpoch(1714557600123)},
  };
  for (const OrderModel& order : orders) {
    SCOPED_TRACE(order.toJson().dump());
    EXPECT_EQ(OrderModel::fromJson(order.toJson()), order);
  }
  const Json form = orders[0].toJson();
  std::vector<std::string> keys;
  for (const auto& [key, value] : form.items()) keys.push_back(key);
  // Compared as an ordered list: the keys must come out in this order, not sorted by name.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "orderId", "title", "amount", "status", "paymentMethod", "purchaseTime"}));
  EXPECT_EQ(form["status"], "paid");
  // The method is stored as the service wrote it, capitals included, not as its label; an unknown
  // one such as "paypal" can then be read back unchanged.
  EXPECT_EQ(form["paymentMethod"], "Alipay");
  EXPECT_EQ(form["amount"], 182.5);
  // The key is still written when there is no time, with null as its value.
  EXPECT_EQ(orders[1].toJson()["purchaseTime"], nullptr);
}

// Three outcomes are kept apart: a list, possibly empty; a refusal with the service's message; and
// a reply that was accepted but holds no list.
TEST(OrderList, ReadsTheReplyKeepingTheServiceOrder) {
  // Five elements, two of them objects. The others are dropped, and Q2 stays ahead of Q1 because
  // nothing is sorted here.
  const Json list = Json::array(
      {{{"order_id", "Q2"}, {"pay_status", 1}}, "not an order", 42, nullptr, {{"order_id", "Q1"}, {"pay_status", 0}}});
  // Calls value(), so it may only be used on a result already checked with ok().
  const auto ids = [](const Result<QList<OrderModel>, ReplyFailure>& r) {
    QStringList out;
    for (const OrderModel& order : r.value()) out << order.orderId;
    return out;
  };
  const auto listed = readOrderList(reply(0, list));
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(ids(listed), (QStringList{"Q2", "Q1"}));
  EXPECT_EQ(listed.value()[0].status, OrderStatus::paid);

  // A text holding the list, and code 200, read the same.
  const auto asText = readOrderList(reply(200, Json(list.dump())));
  ASSERT_TRUE(asText.ok());
  EXPECT_EQ(asText.value(), listed.value());

  const auto empty = readOrderList(reply(0, Json::array()));
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty.value().isEmpty());

  // Refusals carry the service's message, without a leading "Exception: ".
  EXPECT_EQ(readOrderList(reply(500, std::nullopt, QStringLiteral("Exception: 订单服务维护中"))).error(),
            ReplyFailure::refused(QStringLiteral("订单服务维护中")));
  // The code decides before the data does: an empty list that comes with 40001 is still a refusal.
  EXPECT_EQ(readOrderList(reply(40001, Json::array(), QStringLiteral("订单服务维护中"))).error(),
            ReplyFailure::refused(QStringLiteral("订单服务维护中")));
  // A refusal without a message is passed on without one; the order screen then shows its own
  // text.
  EXPECT_EQ(readOrderList(reply(401, std::nullopt, QString())).error(), ReplyFailure::refused(QString()));

  // Anything but a list is unreadable, never an empty list.
  for (const Json& data : {Json(nullptr), Json(""), Json("[oops"), Json("{}"), Json::object(), Json(3)}) {
    // "[oops" does not parse, while "{}" parses but holds no list; both count the same.
    SCOPED_TRACE(data.dump());
    const auto r = readOrderList(reply(0, data));
    ASSERT_FALSE(r.ok());
    // If this were read as an empty list, the user would be told there are no orders when in fact
    // the reply was broken.
    EXPECT_EQ(r.error().kind, ReplyFailure::Kind::unreadable);
  }
  EXPECT_FALSE(readOrderList(reply(0, std::nullopt)).ok());
}
