// The plans, payment channels and orders of quorvel-service through the app's
// ApiClient and its readers of those replies: the payment page on the order's
// pay_url, the tier it grants, orders kept per account, and faults that answer
// a given number of requests.

#include "app/features/subscription/models/vip_replies.h"
#include "../auth/service_fixture.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Plan lengths are turned into seconds with this to compare with epoch times: 30 days are 2592000
// seconds.
constexpr long long kDaySeconds = 24 * 60 * 60;

// The status stays 0 when no HTTP answer arrived, because the missing attribute converts to 0.
// Such a page fails a status check instead of passing as an empty one.
struct Page {
  int status = 0;
  QString html;
};

// Fixture with a signed-in guest. Its helpers go through the app's own client and readers, apart
// from page(), which fetches the payment page as a browser would.
struct PayService : test::AuthWorld {
  void SetUp() override {
    AuthWorld::SetUp();
    // The Auth object is a temporary. runSync finishes the sign-in within this statement, and what
    // remains is the token in the session storage, which the next line checks.
    test::runSync(makeAuth()->guestLogin());
    ASSERT_TRUE(storedToken().has_value());
  }

  ApiResponse get(const char* path) { return test::runSync(api().get(QString::fromLatin1(path))); }
  ApiResponse post(const char* path, Json body) {
    return test::runSync(api().post(QString::fromLatin1(path), std::move(body)));
  }
  // The plan id is passed as Json so that a test can send a number, a text or something that is no
  // id at all.
  ApiResponse openOrder(Json vipId, const char* payType) {
    return post("/api/pay_client", {{"vip_id", std::move(vipId)}, {"pay_type", payType}});
  }
  // The query names the order "oid", while the entries of the order list call the same value
  // "order_id".
  ApiResponse queryOrder(const QString& orderId) { return post("/api/order_query", {{"oid", toUtf8(orderId)}}); }

  // An order of the signed-in account, as the client reads the answer.
  PayOrder newOrder(int vipId, const char* payType) {
    const ApiResponse r = openOrder(vipId, payType);
    const auto order = readPayOrder(r);
    // The fatal ASSERT macros need a function that returns void. This helper therefore records the
    // failure, with the reply's text, and goes on to return an empty order.
    EXPECT_TRUE(order && order->payUrl && order->orderId) << r.toString().toStdString();
    return order.value_or(PayOrder{});
  }

  // The payment page outside the API: no signature, no token.
  Page page(const QByteArray& method, const QString& url) {
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // The unique_ptr owns the reply, and it is deleted when this helper returns, well before the
    // manager that created it. The POST has an empty body, since the address alone names the order
    // to pay.
    std::unique_ptr<QNetworkReply> reply(method == "POST" ? nam.post(request, QByteArray()) : nam.get(request));
    EXPECT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
    return Page{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(),
                QString::fromUtf8(reply->readAll())};
  }

  // The signed-in account's entries of "info" in /api/get_userinfo.
  Json vipEntries() {
    const ApiResponse r = get("/api/get_userinfo");
    EXPECT_TRUE(r.succeeded()) << r.toString().toStdString();
    // A reply without data gives a null value, which differs from an empty array. A failed request
    // can therefore not pass for an account without entries.
    return r.data && r.data->is_object() ? (*r.data)["user"]["info"] : Json();
  }

  QNetworkAccessManager nam;
};

}  // namespace

TEST_F(PayService, PlansAndChannelsReadAsTheClientReadsThem) {
  const auto plans = readVipTypes(get("/api/vip_types"));
  ASSERT_TRUE(plans.ok()) << plans.error().toString().toStdString();
  ASSERT_EQ(plans.value().size(), 6);
  // Prices travel as texts with exactly two decimals, such as "49.90". The anchors refuse anything
  // before or after them, for instance a currency sign.
  const QRegularExpression decimal(QStringLiteral("^\\d+\\.\\d\\d$"));
  int vip = 0, svip = 0;
  bool withoutBreakPrice = false;
  QStringList averages;
  for (const VipType& plan : plans.value()) {
    SCOPED_TRACE(plan.name.toStdString());
    EXPECT_FALSE(plan.name.isEmpty());
    EXPECT_TRUE(decimal.match(plan.price).hasMatch());
    // These three prices are optional, so a missing one is skipped and just those present have to
    // match the pattern.
    for (const auto& text : {plan.breakPrice, plan.offPrice, plan.avgPrice}) {
      if (text) EXPECT_TRUE(decimal.match(*text).hasMatch()) << text->toStdString();
    }
    // The comparison adds 1 or 0. Three in each group, with six plans in all, also proves that no
    // plan falls outside the two groups.
    vip += plan.group() == VipGroup::vip;
    svip += plan.group() == VipGroup::svip;
    // Remembers whether at least one plan came without this price, so that the reader's handling
    // of the missing field is really exercised.
    withoutBreakPrice = withoutBreakPrice || !plan.breakPrice;
    if (plan.avgPrice) averages << *plan.avgPrice;
  }
  EXPECT_EQ(vip, 3);
  EXPECT_EQ(svip, 3);
  EXPECT_TRUE(withoutBreakPrice);
  EXPECT_TRUE(averages.contains(QStringLiteral("1.00")) && averages.contains(QStringLiteral("0.50")))
      << averages.join(u' ').toStdString();
  EXPECT_EQ(defaultVipPlanId(plans.value()), 1);

  const auto channels = readPayChannels(get("/api/pay_channel_groups"));
  ASSERT_TRUE(channels.ok());
  // Comparing the lists as a whole checks the order of the channels as well as their names, keys
  // and types.
  EXPECT_EQ(channels.value(),
            (QList<PayChannel>{{QStringLiteral("微信支付"), QStringLiteral("wechat"), PayChannelType::wechat},
                               {QStringLiteral("支付宝"), QStringLiteral("alipay"), PayChannelType::alipay}}));
}

TEST_F(PayService, AnOrderNeedsAPlanOnSaleAndAKnownChannel) {
  struct Case {
    const char* name;
    Json vipId;
    const char* payType;
    // The codes separate a well-formed request for something unknown from a malformed one. The
    // text "0" is read as a number and then matches no plan, hence 40021, while an array is no id
    // at all and gives 1001, like the empty channel.
    qint64 code;
  } cases[] = {
      {"unknown plan", 999, "wechat", 40021},
      {"plan id as a text of no plan", "0", "alipay", 40021},
      {"unknown channel", 1, "unionpay", 40022},
      {"channel by name instead of key", 1, "支付宝", 40022},
      {"no channel", 1, "", 1001},
      {"plan id not a number", Json::array({1}), "wechat", 1001},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiResponse r = openOrder(c.vipId, c.payType);
    EXPECT_EQ(r.errorCode, c.code);
    EXPECT_FALSE(r.msg.isEmpty());
    EXPECT_EQ(readPayOrder(r), std::nullopt);
  }
  // This has to come before the valid order at the end, since it shows that none of the refused
  // requests left an order behind.
  EXPECT_EQ(service.admin("GET", QStringLiteral("/__admin/orders")), Json::array());
  // A plan id as a text of digits is taken, as a form field would send it.
  EXPECT_TRUE(readPayOrder(openOrder("2", "wechat")));
}

TEST_F(PayService, ThePaymentPageGrantsThePlansTierOnceAndAnotherOrderExtendsIt) {
  const PayOrder order = newOrder(4, "alipay");  // SVIP月卡: level 200 for 30 days
  ASSERT_TRUE(order.orderId && order.payUrl);
  // An order id is the letter Q followed by 16 lowercase hex digits, 17 characters in all. The
  // next check expects it as the last part of the page's address.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^Q[0-9a-f]{16}$")).match(*order.orderId).hasMatch());
  EXPECT_EQ(*order.payUrl, service.baseUrl() + QStringLiteral("/pay/") + *order.orderId);
  EXPECT_FALSE(isOrderPaid(queryOrder(*order.orderId)));

  const Page unpaid = page("GET", *order.payUrl);
  EXPECT_EQ(unpaid.status, 200);
  for (const char* text : {"SVIP月卡", "49.90", "支付宝", "支付</button>", "method=\"post\""}) {
    EXPECT_TRUE(unpaid.html.contains(QString::fromUtf8(text))) << text << "\n" << unpaid.html.toStdString();
  }
  // Opening the page with GET grants nothing. The membership comes with the POST that the page's
  // button sends.
  EXPECT_EQ(vipEntries(), Json::array());

  // Taken before the payment, this gives the lower bound of the expiry, and the clock read after
  // it gives the upper one. The payment happens between the two, so expire_at must lie within both
  // plus 30 days.
  const long long before = QDateTime::currentSecsSinceEpoch();
  const Page paid = page("POST", *order.payUrl);
  EXPECT_EQ(paid.status, 200);
  EXPECT_TRUE(paid.html.contains(QStringLiteral("支付成功"))) << paid.html.toStdString();
  EXPECT_TRUE(isOrderPaid(queryOrder(*order.orderId)));
  // The refresh runs through a new Auth and writes the user to the session storage, which is where
  // storedUser() on the next line finds the new level.
  ASSERT_EQ(test::runSync(makeAuth()->refreshUserInfo()), std::nullopt);
  EXPECT_EQ(storedUser()->vipLevel, 200);
  const Json granted = vipEntries();
  ASSERT_EQ(granted.size(), 1u) << granted.dump();
  EXPECT_EQ(granted[0]["vip_level"], 200);
  EXPECT_EQ(granted[0]["is_forever"], 0);
  const long long expireAt = granted[0]["expire_at"].get<long long>();
  EXPECT_GE(expireAt, before + 30 * kDaySeconds);
  EXPECT_LE(expireAt, QDateTime::currentSecsSinceEpoch() + 30 * kDaySeconds);

  // Paying again, by the page or by the admin call, grants nothing more.
  EXPECT_EQ(page("POST", *order.payUrl).status, 200);
  // The admin call still answers ok for a paid order, and paid_now tells whether this very call
  // paid it. It is false here and true for the second order below.
  EXPECT_EQ(service.admin("POST", QStringLiteral("/__admin/pay"), {{"order_id", toUtf8(*order.orderId)}}),
            (Json{{"ok", true}, {"paid_now", false}}));
  // The whole entry is compared, so a repeated payment that just moved the expiry would be noticed
  // too.
  EXPECT_EQ(vipEntries(), granted);
  EXPECT_TRUE(page("GET", *order.payUrl).html.contains(QStringLiteral("订单已支付")));

  // A second order of the tier runs on from the first one's end.
  const PayOrder second = newOrder(6, "wechat");  // SVIP年卡: 365 days
  EXPECT_EQ(service.admin("POST", QStringLiteral("/__admin/pay"), {{"order_id", toUtf8(*second.orderId)}}),
            (Json{{"ok", true}, {"paid_now", true}}));
  const Json extended = vipEntries();
  // Both plans grant level 200, so the second order lengthens the existing entry and adds no other
  // one.
  ASSERT_EQ(extended.size(), 1u) << extended.dump();
  // The 365 days are counted from the first order's end and not from today, so the member has 395
  // days in all from the first payment.
  EXPECT_EQ(extended[0]["expire_at"], expireAt + 365 * kDaySeconds);

  const ApiResponse list = get("/api/order_list");
  ASSERT_TRUE(list.succeeded() && list.data && list.data->is_array()) << list.toString().toStdString();
  ASSERT_EQ(list.data->size(), 2u);
  // The list puts the newest order first, so the yearly plan stands before the monthly one that
  // was opened earlier.
  const Json& newest = (*list.data)[0];
  EXPECT_EQ(newest["order_id"], toUtf8(*second.orderId));
  EXPECT_EQ(newest["name"], "SVIP年卡");
  EXPECT_EQ(newest["pay_price"], "182.50");
  EXPECT_EQ(newest["pay_type"], "wechat");
  EXPECT_EQ(newest["pay_status"], 1);
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                  .match(fromUtf8(newest["created_at"].get<std::string>()))
                  .hasMatch())
      << newest.dump();
  EXPECT_EQ((*list.data)[1]["order_id"], toUtf8(*order.orderId));
}

TEST_F(PayService, AnOrderBelongsToTheAccountThatOpenedIt) {
  const PayOrder guests = newOrder(1, "wechat");
  // Kept to show later that the session really changed, first to the new account and then to a new
  // sign-in of the guest.
  const QString guestToken = *storedToken();

  auto other = makeAuth();
  // The sign-up replaces the stored token, so the requests after it are made as the new account
  // and no longer as the guest.
  signUp(*other, QStringLiteral("13800001111"), QStringLiteral("secret-pay-1"));
  ASSERT_NE(storedToken(), guestToken);
  const ApiResponse refused = queryOrder(*guests.orderId);
  EXPECT_EQ(refused.errorCode, 40023);
  EXPECT_EQ(refused.msg, QStringLiteral("订单不存在"));
  // An id that was never given out gets the same code as another account's order, so the reply
  // does not tell the two apart.
  EXPECT_EQ(queryOrder(QStringLiteral("Q0000000000000000")).errorCode, 40023);
  EXPECT_EQ(get("/api/order_list").data, Json::array());

  // Paying it grants the guest, not whoever is signed in; the guest's next
  // sign-in (a new token) still finds the order.
  ASSERT_EQ(page("POST", *guests.payUrl).status, 200);
  // The new account is still signed in here and has gained nothing: the page carries no session,
  // and the order itself decides who receives the tier.
  EXPECT_EQ(vipEntries(), Json::array());
  test::runSync(makeAuth()->guestLogin());
  ASSERT_NE(storedToken(), guestToken);
  EXPECT_TRUE(isOrderPaid(queryOrder(*guests.orderId)));
  // Plan 1 grants level 100. That it shows up after the guest signed in again proves that orders
  // and tiers hang on the account and not on the token.
  EXPECT_EQ(vipEntries()[0]["vip_level"], 100);
  EXPECT_EQ(get("/api/order_list").data->size(), 1u);
}

TEST_F(PayService, AFaultWithACountAnswersThatManyRequestsThenTheEndpointDoes) {
  const PayOrder order = newOrder(3, "alipay");
  // The order is paid first, so that the real endpoint says paid while the fault says unpaid. Each
  // answer below then shows which of the two gave it.
  ASSERT_EQ(page("POST", *order.payUrl).status, 200);

  // The count of 2 covers the first two queries, and the third and fourth reach the endpoint. The
  // fault on the other path keeps its own count and is not used up by them.
  service.fault(QStringLiteral("/api/order_query"), {{"data", {{"status", 0}}}, {"count", 2}});
  service.fault(QStringLiteral("/api/vip_types"), {{"code", 5001}, {"msg", "服务繁忙"}, {"count", 1}});
  EXPECT_FALSE(isOrderPaid(queryOrder(*order.orderId)));
  EXPECT_FALSE(isOrderPaid(queryOrder(*order.orderId)));
  EXPECT_TRUE(isOrderPaid(queryOrder(*order.orderId)));
  EXPECT_TRUE(isOrderPaid(queryOrder(*order.orderId)));

  const auto refused = readVipTypes(get("/api/vip_types"));
  ASSERT_FALSE(refused.ok());
  // The failure carries the service's message, so the app can show the reason as it was given.
  EXPECT_EQ(refused.error(), ReplyFailure::refused(QStringLiteral("服务繁忙")));
  EXPECT_TRUE(readVipTypes(get("/api/vip_types")).ok());

  // Without a count a fault stays; a count that is no positive integer is refused.
  service.fault(QStringLiteral("/api/order_query"), {{"data", {{"status", 0}}}});
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(isOrderPaid(queryOrder(*order.orderId)));
  for (const Json& count : {Json(0), Json(-1), Json("2"), Json(1.5), Json(nullptr)}) {
    // The admin key is passed by hand and the raw reply is kept, because a refusal with its status
    // is what this case expects.
    const auto reply = service.adminCall(service.adminKey(), "POST", QStringLiteral("/__admin/fault"),
                                         {{"path", "/api/order_query"}, {"count", count}, {"code", 1}});
    EXPECT_EQ(reply.status, 400) << count.dump();
  }
  EXPECT_FALSE(isOrderPaid(queryOrder(*order.orderId)));
  // The refused specs asked for code 1. A code of 0 together with an unpaid answer shows that the
  // earlier fault is still the one in force.
  EXPECT_EQ(queryOrder(*order.orderId).errorCode, 0);  // the refused specs replaced nothing
}

TEST_F(PayService, ThePayPrefixAnswersOnlyKnownOrders) {
  const PayOrder order = newOrder(1, "wechat");
  // Everything after the prefix has to be a known order id. A real id followed by "/more" is
  // therefore as unknown as an invented one, and both get a page that says the order does not
  // exist.
  struct Case {
    const char* method;
    QString path;
    int status;
    const char* text;
  } cases[] = {
      {"GET", QStringLiteral("/pay/Q0000000000000000"), 404, "订单不存在"},
      {"POST", QStringLiteral("/pay/Q0000000000000000"), 404, "订单不存在"},
      {"GET", QStringLiteral("/pay/") + *order.orderId + QStringLiteral("/more"), 404, "订单不存在"},
      {"GET", QStringLiteral("/pay/"), 404, "接口不存在"},  // the prefix alone is no order: an API 404
      {"GET", QStringLiteral("/pay/") + *order.orderId, 200, "支付"},
  };
  for (const Case& c : cases) {
    // The method is part of the trace because two of the rows differ in nothing else.
    SCOPED_TRACE(c.method + (" " + c.path.toStdString()));
    const Page answer = page(c.method, service.baseUrl() + c.path);
    EXPECT_EQ(answer.status, c.status);
    EXPECT_TRUE(answer.html.contains(QString::fromUtf8(c.text))) << answer.html.toStdString();
  }
  EXPECT_FALSE(isOrderPaid(queryOrder(*order.orderId)));  // an unknown order's POST paid nothing
}
