// VIP plans and payment: reading plans, channels and order answers from the
// service's replies, the price texts of a plan card and the plan chosen when
// the user has tapped none.

#include "app/core/network/api_response.h"
#include "app/features/subscription/models/plan_prices.h"
#include "app/features/subscription/models/vip_replies.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>

using namespace quorvel;

namespace {

// Hands hand-made replies to the readers and compares the values or failures they return, with no
// network and no widgets. reply() wraps the data as the service would, fullPlan() gives a plan
// that reads, and with() and without() change it by one member, so a refusal can be traced to that
// member. plan() skips JSON for the tests that start from a finished value. Most tests walk a
// table of named rows, and the name appears in the output when a row fails.
ApiResponse reply(qint64 code, std::optional<Json> data, QString msg = QStringLiteral("ok")) {
  return ApiResponse{code, std::move(msg), std::move(data), std::nullopt};
}

// The members carry different values, so a reader that mixes up two of the price texts is caught.
// Group 200 makes this an SVIP plan.
Json fullPlan() {
  return Json{{"id", 3},
              {"name", "月卡"},
              {"desc", "30 天"},
              {"price", "29.90"},
              {"break_price", "39.90"},
              {"off_price", "10.00"},
              {"avg_price", "1.00"},
              {"group_id", 200}};
}

// Works on its own copy, so calls can be nested and the source stays as it was. A key that is
// absent is added. Passing nullptr stores a JSON null, which is a different case from a missing
// key.
Json with(Json object, const char* key, Json value) {
  object[key] = std::move(value);
  return object;
}

// Removes the key altogether; erasing one that is not there changes nothing.
Json without(Json object, const char* key) {
  object.erase(key);
  return object;
}

// The four optional texts stay absent, which makes this the sparse counterpart of fullPlan().
VipType plan(qint64 id, qint64 groupId) {
  VipType p;
  p.id = id;
  p.name = QStringLiteral("plan ") + QString::number(id);
  p.price = QStringLiteral("9.90");
  p.groupId = groupId;
  return p;
}

}  // namespace

TEST(VipType, ReadsAPlanOrNamesTheMemberThatBrokeItsRule) {
  const Result<VipType, QString> full = VipType::fromJson(fullPlan());
  ASSERT_TRUE(full.ok()) << full.error().toStdString();
  const VipType& p = full.value();
  EXPECT_EQ(p.id, 3);
  EXPECT_EQ(p.name, QStringLiteral("月卡"));
  EXPECT_EQ(p.description, QStringLiteral("30 天"));
  EXPECT_EQ(p.price, QStringLiteral("29.90"));
  EXPECT_EQ(p.breakPrice, QStringLiteral("39.90"));
  EXPECT_EQ(p.offPrice, QStringLiteral("10.00"));
  EXPECT_EQ(p.avgPrice, QStringLiteral("1.00"));
  EXPECT_EQ(p.groupId, 200);
  EXPECT_EQ(p.group(), VipGroup::svip);

  struct Case {
    const char* name;
    Json object;
    QString refusal;  // empty: the plan reads
    // Called only for rows with an empty refusal. Such a row must supply a check, because calling
    // an empty std::function throws.
    std::function<void(const VipType&)> check = {};
  };
  // Numbers are cut, not rounded: 7.9 reads as 7 and 100.5 as 100, which is still the VIP group.
  // The limit is qint64, about 9.22e18, so 1e19 is refused, and so is the largest unsigned 64-bit
  // value, which a plain cast would turn into -1. Texts are strict: a price of 29.9 given as a
  // number is refused. An optional text may be missing or null, but not of another type.
  const Case cases[] = {
      {"fractional numbers are truncated",
       with(with(fullPlan(), "id", 7.9), "group_id", 100.5),
       {},
       [](const VipType& v) {
         EXPECT_EQ(v.id, 7);
         EXPECT_EQ(v.groupId, 100);
       }},
      {"optional texts absent or null",
       with(without(without(fullPlan(), "desc"), "off_price"), "avg_price", nullptr),
       {},
       [](const VipType& v) {
         EXPECT_EQ(v.description, std::nullopt);
         EXPECT_EQ(v.offPrice, std::nullopt);
         EXPECT_EQ(v.avgPrice, std::nullopt);
         EXPECT_EQ(v.breakPrice, QStringLiteral("39.90"));
       }},
      {"empty optional texts are kept",
       with(fullPlan(), "break_price", ""),
       {},
       [](const VipType& v) { EXPECT_EQ(v.breakPrice, QString()); }},
      {"missing name", without(fullPlan(), "name"), QStringLiteral("VipType.name: expected a text")},
      {"null name", with(fullPlan(), "name", nullptr), QStringLiteral("VipType.name: expected a text")},
      {"missing id", without(fullPlan(), "id"), QStringLiteral("VipType.id: expected a number")},
      {"id as text", with(fullPlan(), "id", "3"), QStringLiteral("VipType.id: expected a number")},
      {"id beyond qint64", with(fullPlan(), "id", 1e19), QStringLiteral("VipType.id: expected a number")},
      {"unsigned id beyond qint64", with(fullPlan(), "id", Json(18446744073709551615ULL)),
       QStringLiteral("VipType.id: expected a number")},
      {"missing price", without(fullPlan(), "price"), QStringLiteral("VipType.price: expected a text")},
      {"price as number", with(fullPlan(), "price", 29.9), QStringLiteral("VipType.price: expected a text")},
      {"description as number", with(fullPlan(), "desc", 30), QStringLiteral("VipType.desc: expected a text or null")},
      {"avg price as object", with(fullPlan(), "avg_price", Json::object()),
       QStringLiteral("VipType.avg_price: expected a text or null")},
      {"missing group", without(fullPlan(), "group_id"), QStringLiteral("VipType.group_id: expected a number")},
      {"group as boolean", with(fullPlan(), "group_id", true), QStringLiteral("VipType.group_id: expected a number")},
      {"not an object", Json::array({fullPlan()}), QStringLiteral("VipType: expected an object")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<VipType, QString> read = VipType::fromJson(c.object);
    if (c.refusal.isEmpty()) {
      ASSERT_TRUE(read.ok()) << read.error().toStdString();
      c.check(read.value());
    } else {
      ASSERT_FALSE(read.ok());
      // The whole message is compared, so it has to name the member by its JSON key, such as
      // VipType.desc, and not by the C++ field description.
      EXPECT_EQ(read.error(), c.refusal);
    }
  }
}

TEST(VipType, WritesTheSameEightKeysBackAndIsAValue) {
  VipType sparse = plan(5, 100);
  // The full plan covers eight filled members, the sparse one covers absent texts that have to
  // survive being written and read back.
  for (const VipType& original : {VipType::fromJson(fullPlan()).value(), sparse}) {
    const Json written = original.toJson();
    std::vector<std::string> keys;
    for (const auto& [key, value] : written.items()) keys.push_back(key);
    // The order counts as well as the names. Sorted alphabetically, avg_price would come first and
    // the comparison would fail.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "desc", "price", "break_price", "off_price", "avg_price",
                                              "group_id"}));
    const Result<VipType, QString> back = VipType::fromJson(written);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), original);
  }
  // An absent text is written as null instead of being left out, which keeps all eight keys
  // present; fromJson reads that null as absent again.
  EXPECT_TRUE(sparse.toJson()["desc"].is_null());

  // Every field takes part in equality and hashing; an empty text is not an absent one.
  VipType emptyDescription = sparse;
  emptyDescription.description = QString();
  VipType otherGroup = sparse;
  otherGroup.groupId = 200;
  VipType otherAverage = sparse;
  otherAverage.avgPrice = QStringLiteral("0.33");
  // Five entries with sparse given twice, so four remain. Each of the other three differs from
  // sparse in a single field, and would be swallowed if equality ignored that field.
  const QSet<VipType> plans{sparse, emptyDescription, otherGroup, otherAverage, sparse};
  EXPECT_EQ(plans.size(), 4);
  EXPECT_EQ(qHash(sparse), qHash(VipType(sparse)));
  EXPECT_NE(qHash(sparse), qHash(emptyDescription));
}

TEST(VipType, GroupsByGroupId) {
  // Only the exact values 100 and 200 name a group. There is no range and no use of the absolute
  // value, so 300 and -100 are both unknown.
  const std::pair<qint64, VipGroup> cases[] = {{100, VipGroup::vip},
                                               {200, VipGroup::svip},
                                               {0, VipGroup::unknown},
                                               {300, VipGroup::unknown},
                                               {-100, VipGroup::unknown}};
  for (const auto& [groupId, group] : cases) EXPECT_EQ(vipGroupOf(groupId), group) << groupId;
}

TEST(VipReplies, PlanListsReadEveryPlanOrFailWhole) {
  // The text, the number and the null between the two plans are dropped without a failure. An
  // object is treated differently: it counts as a plan, and if it breaks a rule the whole list
  // fails.
  const Json list = Json::array({with(fullPlan(), "id", 1), "skipped", 5, nullptr, with(fullPlan(), "id", 2)});
  struct Case {
    const char* name;
    ApiResponse reply;
    QList<qint64> ids;
    // When absent, the read has to succeed and ids is compared, so a row with empty ids expects an
    // empty list and not a failure.
    std::optional<ReplyFailure> failure = std::nullopt;
  };
  // Codes 0 and 200 both mean success, and the data may be the list itself or a text that holds
  // it. Data of another shape, or text that does not decode, gives an empty list. A refusing code
  // decides before the data is looked at: the row with 401 carries a good list and still fails.
  const Case cases[] = {
      {"a list, non-objects skipped, in order", reply(0, list), {1, 2}},
      {"a text holding a list", reply(200, Json(list.dump())), {1, 2}},
      {"no data", reply(0, std::nullopt), {}},
      {"an object", reply(0, Json{{"list", list}}), {}},
      {"an empty text", reply(0, Json("")), {}},
      {"an undecodable text", reply(0, Json("[{")), {}},
      {"a text holding an object", reply(0, Json(Json{{"id", 1}}.dump())), {}},
      {"a plan without a name",
       reply(0, Json::array({fullPlan(), without(fullPlan(), "name")})),
       {},
       ReplyFailure::unreadable(QStringLiteral("VipType.name: expected a text"))},
      {"a plan of the wrong types, inside a text",
       reply(0, Json(Json::array({with(fullPlan(), "price", 9)}).dump())),
       {},
       ReplyFailure::unreadable(QStringLiteral("VipType.price: expected a text"))},
      {"refused with a message",
       reply(500, std::nullopt, QStringLiteral("服务繁忙")),
       {},
       ReplyFailure::refused(QStringLiteral("服务繁忙"))},
      {"refused without one, data ignored", reply(401, list, QString()), {}, ReplyFailure::refused(QString())},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = readVipTypes(c.reply);
    if (c.failure) {
      ASSERT_FALSE(read.ok());
      // The kind of failure is compared along with its message, so a refusal cannot pass for an
      // unreadable plan.
      EXPECT_EQ(read.error(), *c.failure) << read.error().toString().toStdString();
    } else {
      ASSERT_TRUE(read.ok()) << read.error().toString().toStdString();
      QList<qint64> ids;
      for (const VipType& p : read.value()) ids << p.id;
      EXPECT_EQ(ids, c.ids);
    }
  }
}

TEST(VipReplies, AFailureGivesItsMessageOrTheHoldersFallback) {
  const QString fallback = QStringLiteral("获取套餐失败");
  // An empty message counts as none, so the caller's fallback is used; a message that is not empty
  // wins over it, as the check with 服务繁忙 shows.
  EXPECT_EQ(readVipTypes(reply(500, std::nullopt, QString())).error().textOr(fallback), fallback);
  EXPECT_EQ(readPayChannels(reply(500, std::nullopt, QString())).error().textOr(QStringLiteral("获取支付渠道失败")),
            QStringLiteral("获取支付渠道失败"));
  EXPECT_EQ(readVipTypes(reply(500, std::nullopt, QStringLiteral("服务繁忙"))).error().textOr(fallback),
            QStringLiteral("服务繁忙"));
  // This plan has an id but lacks its name, price and group. The failure names only the first
  // broken member, and the name is checked before the other two.
  const ReplyFailure invalid = readVipTypes(reply(0, Json::array({Json{{"id", 1}}}))).error();
  // textOr() also returns the reader's technical message, because it is not empty. A caller that
  // wants the fallback for unreadable replies has to tell the kinds apart itself.
  EXPECT_EQ(invalid.textOr(fallback), QStringLiteral("VipType.name: expected a text"));
  EXPECT_EQ(invalid.toString(), QStringLiteral("ReplyFailure.unreadable(message: VipType.name: expected a text)"));
  EXPECT_EQ(ReplyFailure::refused(QStringLiteral("x")).toString(),
            QStringLiteral("ReplyFailure.refused(message: x)"));
}

TEST(VipReplies, ChannelsReadTheirKeyAndTypeLeniently) {
  struct Case {
    const char* name;
    Json object;
    PayChannel channel;
  };
  // A key that is given is kept as it stands, even when empty. If it is missing or null, the type
  // in lower case takes its place, so "WeChat" gives the key "wechat". The type comes from
  // "pay_type" first and from "type" only without it. Matching ignores case but not blanks, so "
  // wechat" stays unknown and keeps its blank in the key. Numbers are taken as their text, and no
  // row is refused.
  const Case cases[] = {
      {"all members",
       Json{{"name", "支付宝"}, {"key", "alipay_h5"}, {"pay_type", "alipay"}, {"id", 2}, {"status", "1"}},
       {QStringLiteral("支付宝"), QStringLiteral("alipay_h5"), PayChannelType::alipay}},
      {"mixed-case type, no key",
       Json{{"name", "微信"}, {"pay_type", "WeChat"}},
       {QStringLiteral("微信"), QStringLiteral("wechat"), PayChannelType::wechat}},
      {"a type only under \"type\"",
       Json{{"name", "银行卡"}, {"type", "bank"}},
       {QStringLiteral("银行卡"), QStringLiteral("bank"), PayChannelType::unknown}},
      {"\"pay_type\" before \"type\"",
       Json{{"pay_type", "ALIPAY"}, {"type", "wechat"}},
       {QString(), QStringLiteral("alipay"), PayChannelType::alipay}},
      {"a null key falls back too",
       Json{{"key", nullptr}, {"pay_type", "Alipay"}},
       {QString(), QStringLiteral("alipay"), PayChannelType::alipay}},
      {"a given key keeps its case",
       Json{{"key", "WX_Native"}, {"pay_type", "wechat"}},
       {QString(), QStringLiteral("WX_Native"), PayChannelType::wechat}},
      {"an empty key stays empty",
       Json{{"key", ""}, {"pay_type", "wechat"}},
       {QString(), QString(), PayChannelType::wechat}},
      {"numbers in their text form",
       Json{{"name", 12}, {"pay_type", 3}},
       {QStringLiteral("12"), QStringLiteral("3"), PayChannelType::unknown}},
      {"no type at all", Json{{"name", "其他"}}, {QStringLiteral("其他"), QString(), PayChannelType::unknown}},
      {"a type with blanks is no known type",
       Json{{"pay_type", " wechat"}},
       {QString(), QStringLiteral(" wechat"), PayChannelType::unknown}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PayChannel::fromJson(c.object), c.channel);
  }

  // The text and the empty array are skipped and the two channels keep their order, as in the plan
  // lists.
  const Json list = Json::array({cases[0].object, "x", Json::array(), cases[1].object});
  for (const ApiResponse& r : {reply(0, list), reply(200, Json(list.dump()))}) {
    const auto read = readPayChannels(r);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.value(), (QList<PayChannel>{cases[0].channel, cases[1].channel}));
  }
  // Each of these is a successful reply without a usable list: no data, an empty text, a text
  // holding an object, and a number. They give no channels, which the caller can tell from a
  // failure.
  for (const ApiResponse& r : {reply(0, std::nullopt), reply(0, Json("")), reply(0, Json("{}")), reply(0, Json(7))}) {
    const auto read = readPayChannels(r);
    ASSERT_TRUE(read.ok());
    EXPECT_TRUE(read.value().isEmpty());
  }
  // The list in this reply is readable, but the refusing code wins and the message is kept.
  EXPECT_EQ(readPayChannels(reply(500, list, QStringLiteral("维护中"))).error(),
            ReplyFailure::refused(QStringLiteral("维护中")));
}

TEST(VipReplies, OrderAnswersGiveThePageAndTheOrder) {
  // The address holds an ampersand and the escape %2B. It must come through unchanged, since
  // decoding the escape to a plus sign would alter the value of its last parameter.
  const QString url = QStringLiteral("https://pay.example.com/cashier?o=88&sign=a%2Bb");
  struct Case {
    const char* name;
    ApiResponse reply;
    // Absent only for a refused reply. A successful reply without usable data gives a PayOrder
    // with both members absent, so the caller can tell a refused order from one without a page.
    std::optional<PayOrder> order;
  };
  // An order id given as the number 1008 becomes the text "1008". A null member reads as absent,
  // while an empty pay_url is kept as an empty text, so a caller has to handle both.
  const Case cases[] = {
      {"an object", reply(0, Json{{"pay_url", toUtf8(url)}, {"order_id", "A1008"}}),
       PayOrder{url, QStringLiteral("A1008")}},
      {"a text holding an object", reply(200, Json(Json{{"pay_url", toUtf8(url)}, {"order_id", 1008}}.dump())),
       PayOrder{url, QStringLiteral("1008")}},
      {"no order id", reply(0, Json{{"pay_url", toUtf8(url)}}), PayOrder{url, std::nullopt}},
      {"null members", reply(0, Json{{"pay_url", nullptr}, {"order_id", nullptr}}), PayOrder{}},
      {"an empty pay url stays empty", reply(0, Json{{"pay_url", ""}, {"order_id", "1"}}),
       PayOrder{QString(), QStringLiteral("1")}},
      {"a list", reply(0, Json::array({Json{{"pay_url", "x"}}})), PayOrder{}},
      {"an undecodable text", reply(0, Json("{\"pay_url\":")), PayOrder{}},
      {"no data", reply(0, std::nullopt), PayOrder{}},
      {"refused", reply(500, Json{{"pay_url", toUtf8(url)}}, QStringLiteral("库存不足")), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readPayOrder(c.reply), c.order);
  }
}

TEST(VipReplies, AnOrderIsPaidOnlyWithStatusOne) {
  struct Case {
    const char* name;
    ApiResponse reply;
    bool paid;
  };
  // Paid means the integer 1 or the text "1", with blanks around it allowed. Nothing is converted
  // beyond that: true is not 1, and 1.5 is not cut to 1 as a plan's id would be. A list around the
  // object, text that does not decode, missing data and a refusing code all count as not paid, so
  // a doubtful answer never confirms an order.
  const Case cases[] = {
      {"the integer 1", reply(0, Json{{"status", 1}}), true},
      {"the text 1", reply(200, Json{{"status", "1"}}), true},
      {"the text 1 with blanks", reply(0, Json{{"status", " 1 "}}), true},
      {"data as a text holding an object", reply(0, Json(Json{{"status", 1}}.dump())), true},
      {"status 2", reply(0, Json{{"status", 2}}), false},
      {"status 0", reply(0, Json{{"status", "0"}}), false},
      {"true", reply(0, Json{{"status", true}}), false},
      {"a non-numeric text", reply(0, Json{{"status", "paid"}}), false},
      {"a fractional number", reply(0, Json{{"status", 1.5}}), false},
      {"no status", reply(0, Json{{"order_id", "1"}}), false},
      {"data not an object", reply(0, Json::array({Json{{"status", 1}}})), false},
      {"an undecodable text", reply(0, Json("status=1")), false},
      {"no data", reply(0, std::nullopt), false},
      {"refused", reply(500, Json{{"status", 1}}, QStringLiteral("查询失败")), false},
  };
  for (const Case& c : cases) EXPECT_EQ(isOrderPaid(c.reply), c.paid) << c.name;
}

TEST(PlanPrices, StripTheFractionOrATrailingDot00) {
  struct Case {
    std::optional<QString> text;
    QString withoutFraction;
    QString withoutDot00;
  };
  // Both functions trim first. stripFraction() cuts at the first point without rounding, so 99.99
  // gives 99 and 1.2.00 gives 1. stripDot00() removes one ending of exactly ".00": 1.2.00 becomes
  // 1.2, but 10.000 ends in "000" and stays whole. A text that starts with its point leaves
  // nothing before it, so ".5" has no whole part to show.
  const Case cases[] = {
      {QStringLiteral("29.90"), QStringLiteral("29"), QStringLiteral("29.90")},
      {QStringLiteral("29"), QStringLiteral("29"), QStringLiteral("29")},
      {QStringLiteral(" 9.5 "), QStringLiteral("9"), QStringLiteral("9.5")},
      {QStringLiteral("0.50"), QStringLiteral("0"), QStringLiteral("0.50")},
      {QStringLiteral("1.00"), QStringLiteral("1"), QStringLiteral("1")},
      {QStringLiteral("\t1.00\n"), QStringLiteral("1"), QStringLiteral("1")},
      {QStringLiteral("99.99"), QStringLiteral("99"), QStringLiteral("99.99")},
      {QStringLiteral("10.000"), QStringLiteral("10"), QStringLiteral("10.000")},
      {QStringLiteral("1.2.00"), QStringLiteral("1"), QStringLiteral("1.2")},
      {QStringLiteral(".00"), QString(), QString()},
      {QStringLiteral(".5"), QString(), QStringLiteral(".5")},
      {QStringLiteral("   "), QString(), QString()},
      {QString(), QString(), QString()},
      {std::nullopt, QString(), QString()},
  };
  for (const Case& c : cases) {
    // The trace has to print an absent text as something, and the placeholder tells that row from
    // the one with an empty text.
    SCOPED_TRACE(c.text.value_or(QStringLiteral("<absent>")).toStdString());
    EXPECT_EQ(stripFraction(c.text), c.withoutFraction);
    EXPECT_EQ(stripDot00(c.text), c.withoutDot00);
  }
}

TEST(VipType, TheDefaultPlanIsTheFirstVipPlanElseTheFirstPlan) {
  struct Case {
    const char* name;
    QList<VipType> plans;
    std::optional<qint64> chosen;
  };
  // Position in the list decides, not the id or the price: among plans 1 (SVIP), 2 and 3 (VIP) the
  // choice is 2. Without a VIP plan the first entry is taken whatever its group, so plan 8 of
  // group 300 is chosen ahead of the SVIP plan 9. An empty list gives no choice, which callers
  // have to check before using the id.
  const Case cases[] = {
      {"an SVIP plan, then two VIP plans", {plan(1, 200), plan(2, 100), plan(3, 100)}, 2},
      {"VIP first", {plan(4, 100), plan(5, 200)}, 4},
      {"only SVIP plans", {plan(6, 200), plan(7, 200)}, 6},
      {"a first plan of neither group", {plan(8, 300), plan(9, 200)}, 8},
      {"a VIP plan after plans of other groups", {plan(10, 0), plan(11, 200), plan(12, 100)}, 12},
      {"no plans", {}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(defaultVipPlanId(c.plans), c.chosen) << c.name;
}
