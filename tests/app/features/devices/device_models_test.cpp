// The devices as read from the service: each member's reading rule, the
// last-seen time that is never made up, the list and rule replies, and which
// devices may be signed out.

#include "app/core/network/api_response.h"
#include "app/features/devices/models/device_model.h"
#include "app/features/devices/models/device_replies.h"

#include <gtest/gtest.h>

#include <functional>

using namespace quorvel;

namespace {

// The last std::nullopt fills ApiResponse's fourth member, which these cases leave unset. The data
// argument has three distinct states: std::nullopt is a reply without data, Json() is a JSON null,
// and any other value is data to read. The list and rule cases below use all three.
ApiResponse reply(qint64 code, std::optional<Json> data, QString msg = QStringLiteral("ok")) {
  return ApiResponse{code, std::move(msg), std::move(data), std::nullopt};
}

// Leaves platform and lastSeenAt at their defaults, so a test that needs them sets them
// afterwards. The default name serves the cases that compare ids alone.
DeviceModel device(const char* id, bool current, const char* name = "设备") {
  DeviceModel d;
  d.id = QString::fromUtf8(id);
  d.name = QString::fromUtf8(name);
  d.isCurrentDevice = current;
  return d;
}

// Keeps the order and any duplicate or empty ids, so comparing the result checks both which
// devices came back and in what order.
QStringList ids(const QList<DeviceModel>& devices) {
  QStringList out;
  for (const DeviceModel& d : devices) out << d.id;
  return out;
}

}  // namespace

TEST(DeviceModel, ReadsEachMemberByItsRule) {
  struct Case {
    const char* name;
    Json object;
    // Each case brings its own check because the cases look at different members; a member the
    // check leaves out is not covered by that case.
    std::function<void(const DeviceModel&)> check;
  };
  // The fallbacks work per member. With id null and device_id "b" the id is "b", and with
  // device_name null and no name the name stays empty, so the placeholder text appears only in
  // displayName(). Platform texts match whatever their case, but they are not trimmed: " ios "
  // reads as unknown, just like a name outside the list.
  const Case cases[] = {
      {"all members",
       {{"id", "d1"}, {"device_name", "小米手机"}, {"platform", "android"}, {"is_self", true}},
       [](const DeviceModel& d) {
         EXPECT_EQ(d.id, QStringLiteral("d1"));
         EXPECT_EQ(d.name, QStringLiteral("小米手机"));
         EXPECT_EQ(d.platform, DevicePlatform::android);
         EXPECT_TRUE(d.isCurrentDevice);
       }},
      {"device_id and name stand in, numbers in text form",
       {{"device_id", 42}, {"name", "MacBook"}},
       [](const DeviceModel& d) {
         EXPECT_EQ(d.id, QStringLiteral("42"));
         EXPECT_EQ(d.name, QStringLiteral("MacBook"));
       }},
      {"id wins over device_id, device_name over name",
       {{"id", "a"}, {"device_id", "b"}, {"device_name", "甲"}, {"name", "乙"}},
       [](const DeviceModel& d) {
         EXPECT_EQ(d.id, QStringLiteral("a"));
         EXPECT_EQ(d.name, QStringLiteral("甲"));
       }},
      {"a null id counts as missing, not as the text null",
       {{"id", nullptr}, {"device_id", "b"}, {"device_name", nullptr}},
       [](const DeviceModel& d) {
         EXPECT_EQ(d.id, QStringLiteral("b"));
         EXPECT_EQ(d.name, QString());
         EXPECT_EQ(d.displayName(), QStringLiteral("未知设备"));
       }},
      {"nothing at all", Json::object(),
       [](const DeviceModel& d) {
         EXPECT_EQ(d, DeviceModel());
         EXPECT_EQ(d.lastSeenAt, std::nullopt);
       }},
      {"a platform written with capitals",
       {{"platform", "Windows"}},
       [](const DeviceModel& d) { EXPECT_EQ(d.platform, DevicePlatform::windows); }},
      {"every platform text",
       {{"platform", "LINUX"}},
       [](const DeviceModel& d) { EXPECT_EQ(d.platform, DevicePlatform::linux); }},
      {"a platform outside the six",
       {{"platform", "harmonyos"}},
       [](const DeviceModel& d) { EXPECT_EQ(d.platform, DevicePlatform::unknown); }},
      {"a platform with blanks around it",
       {{"platform", " ios "}},
       [](const DeviceModel& d) { EXPECT_EQ(d.platform, DevicePlatform::unknown); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.check(DeviceModel::fromJson(c.object));
  }

  // "is_self": the literal true, the number 1 or the text "1".
  const std::pair<Json, bool> flags[] = {
      {true, true}, {1, true},  {1.0, true},    {"1", true},      {"true", false},           {false, false},
      {0, false},   {2, false}, {"yes", false}, {nullptr, false}, {Json::array({1}), false},
  };
  for (const auto& [flag, current] : flags) {
    // The dumped value tells the near twins apart in a failure: the number 1 prints as 1, the
    // float as 1.0 and the text with its quotes.
    SCOPED_TRACE(flag.dump());
    // The JSON library takes a braced list of pairs that start with a string as an object, so this
    // builds {"is_self": flag} even when the flag is itself an array.
    EXPECT_EQ(DeviceModel::fromJson({{"is_self", flag}}).isCurrentDevice, current);
  }
  EXPECT_FALSE(DeviceModel::fromJson({{"id", "x"}}).isCurrentDevice);
}

TEST(DeviceModel, ReadsTheLastSeenTimeAndNeverMakesOneUp) {
  // QDateTime's == compares instants and not zones, so this local value equals what is read from
  // "10:00:00Z" and from "18:00:00+08:00".
  const QDateTime instant = QDateTime::fromSecsSinceEpoch(1714557600);  // 2024-05-01 10:00:00 UTC
  // Built in the machine's own zone, as the text without a zone is read, so that case does not
  // depend on where the test runs.
  const QDateTime local(QDate(2024, 5, 1), QTime(18, 30, 15));
  struct Case {
    const char* name;
    Json value;
    std::optional<QDateTime> time;
  };
  // The size of a whole number picks its unit. 1714557600 is not above 10^12 and counts as
  // seconds; 1714557600000 is above it and counts as milliseconds, giving the same instant. 10^12
  // itself is still seconds, which lands far past the year 9999 and so gives no time. The largest
  // quint64 would turn into -1 if it were cast to a signed number, a moment just before 1970, so
  // it has to be refused before any such conversion.
  const Case cases[] = {
      {"ten digits are seconds", 1714557600, instant},
      {"thirteen digits are milliseconds", 1714557600000LL, instant},
      {"just above 10^12 is milliseconds", 1000000000001LL, QDateTime::fromMSecsSinceEpoch(1000000000001LL)},
      {"10^12 itself is seconds, past the year 9999", 1000000000000LL, std::nullopt},
      {"ISO-8601 in UTC", "2024-05-01T10:00:00Z", instant},
      {"ISO-8601 with an offset", "2024-05-01T18:00:00+08:00", instant},
      {"with milliseconds", "2024-05-01T10:00:00.250Z", instant.addMSecs(250)},
      {"a blank for the T, no zone: local time", "2024-05-01 18:30:15", local},
      {"a text that is no time", "昨天", std::nullopt},
      {"an impossible date", "2024-13-40T10:00:00Z", std::nullopt},
      {"an empty text", "", std::nullopt},
      {"a fractional number", 1714557600.5, std::nullopt},
      {"a boolean", true, std::nullopt},
      {"null", nullptr, std::nullopt},
      {"beyond the year 9999", std::numeric_limits<qint64>::max(), std::nullopt},
      {"beyond what qint64 holds", std::numeric_limits<quint64>::max(), std::nullopt},
      {"far below zero", std::numeric_limits<qint64>::min(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DeviceModel d = DeviceModel::fromJson({{"last_seen_at", c.value}});
    // Both sides are optionals: an unreadable value has to leave the member unset, which is
    // neither an error nor a default date.
    EXPECT_EQ(d.lastSeenAt, c.time);
  }
  EXPECT_EQ(DeviceModel::fromJson(Json::object()).lastSeenAt, std::nullopt);

  DeviceModel seen;
  EXPECT_EQ(seen.lastSeenText(), QStringLiteral("--"));
  seen.lastSeenAt = local;
  // The seconds are cut off, not rounded: 18:30:15 shows as 18:30.
  EXPECT_EQ(seen.lastSeenText(), QStringLiteral("2024-05-01 18:30"));
  seen.lastSeenAt = local.toUTC();  // shown in local time whatever zone it came in
  EXPECT_EQ(seen.lastSeenText(), QStringLiteral("2024-05-01 18:30"));
}

TEST(DeviceModel, ReadsBackFromItsJsonForm) {
  DeviceModel full = device("d7", true, "华为平板");
  full.platform = DevicePlatform::macos;
  // The 999 milliseconds would be lost if the time were written in whole seconds, and rounding
  // them up would move it into the next year.
  full.lastSeenAt = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 59, 999));
  // A full device, a default one and one with empty texts. The default shows that an unset time
  // and an unknown platform come back as they were, and do not turn into some value on the way.
  for (const DeviceModel& d : {full, DeviceModel(), device("", false, "")}) {
    const Json written = d.toJson();
    EXPECT_EQ(DeviceModel::fromJson(written), d) << written.dump();
  }
  // The round trip would also pass if toJson and fromJson agreed on some other spelling, so the
  // written form is pinned here: the platform in lower case and the flag as a literal true.
  EXPECT_EQ(full.toJson()["platform"], "macos");
  EXPECT_EQ(full.toJson()["is_self"], true);
}

TEST(DeviceReplies, ReadTheListAndTheRule) {
  const Json two = Json::array({{{"id", "1"}, {"is_self", true}}, {{"id", "2"}}});
  struct ListCase {
    const char* name;
    ApiResponse reply;
    std::optional<QStringList> ids;  // nothing: a failure
    // Must be filled in each case whose ids are unset, because the loop dereferences it there.
    std::optional<ReplyFailure> failure = std::nullopt;
  };
  // The code is judged before the data: code 500 fails although it carries the same readable list
  // that succeeds under 0 and 200. For a success, missing data, null and an empty text all count
  // as an empty list, and a text is parsed as if its content had been sent directly.
  const ListCase lists[] = {
      {"a list", reply(0, two), QStringList{"1", "2"}},
      {"code 200 is a success too", reply(200, two), QStringList{"1", "2"}},
      {"a text holding a list", reply(0, Json(two.dump())), QStringList{"1", "2"}},
      {"elements that are no objects are dropped", reply(0, Json::array({1, "x", nullptr, {{"id", "3"}}})),
       QStringList{"3"}},
      {"no data is an empty list", reply(0, std::nullopt), QStringList{}},
      {"null data is an empty list", reply(0, Json()), QStringList{}},
      {"an empty text is an empty list", reply(0, Json("")), QStringList{}},
      {"an empty list", reply(0, Json::array()), QStringList{}},
      {"a refusal with its message", reply(500, two, QStringLiteral("设备服务维护中")), std::nullopt,
       ReplyFailure::refused(QStringLiteral("设备服务维护中"))},
      {"a transport failure", reply(-1, std::nullopt, QString()), std::nullopt, ReplyFailure::refused(QString())},
  };
  for (const ListCase& c : lists) {
    SCOPED_TRACE(c.name);
    const auto read = readDeviceList(c.reply);
    // Has to be an ASSERT: the branches below dereference ids or failure according to read.ok(),
    // so going on after a mismatch would read an empty optional.
    ASSERT_EQ(read.ok(), c.ids.has_value());
    if (read.ok()) {
      EXPECT_EQ(ids(read.value()), *c.ids);
    } else {
      EXPECT_EQ(read.error(), *c.failure);
    }
  }
  // Data that holds no list is a failed list, not an empty one.
  for (const Json& data : {Json("not json"), Json("{\"id\": 1}"), Json{{"id", "1"}}, Json(3)}) {
    SCOPED_TRACE(data.dump());
    const auto read = readDeviceList(reply(0, data));
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, ReplyFailure::Kind::unreadable);
    // An unreadable reply shows the caller's fallback text, while a refusal can show the service's
    // own message.
    EXPECT_EQ(read.error().textFor(QStringLiteral("加载失败，请稍后重试")), QStringLiteral("加载失败，请稍后重试"));
  }

  struct RuleCase {
    const char* name;
    ApiResponse reply;
    // Holding the whole result lets one comparison cover success and failure, without the branches
    // the list cases need.
    Result<QString, ReplyFailure> rule;
  };
  using R = Result<QString, ReplyFailure>;
  // The rule is read more leniently than the list: data of an unexpected shape gives a success
  // with an empty text and not a failure. A number is accepted only inside an object, so {"value":
  // 3} gives "3" while a bare 5 gives nothing.
  const RuleCase rules[] = {
      {"an object's value", reply(0, Json{{"value", "最多 3 台设备"}}), R::success(QStringLiteral("最多 3 台设备"))},
      {"a value in text form", reply(0, Json{{"value", 3}}), R::success(QStringLiteral("3"))},
      {"an object without a value", reply(0, Json{{"limit", 3}}), R::success(QString())},
      {"a text", reply(0, Json("最多 5 台设备")), R::success(QStringLiteral("最多 5 台设备"))},
      {"a number is no rule", reply(0, Json(5)), R::success(QString())},
      {"no data", reply(0, std::nullopt), R::success(QString())},
      {"a refusal with its message", reply(401, std::nullopt, QStringLiteral("登录已失效")),
       R::failure(ReplyFailure::refused(QStringLiteral("登录已失效")))},
  };
  for (const RuleCase& c : rules) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(readDeviceRule(c.reply), c.rule);
  }
  // A refusal without a message leaves textOr nothing to show but the fallback.
  EXPECT_EQ(readDeviceRule(reply(500, std::nullopt, QString())).error().textOr(QStringLiteral("加载设备限制失败")),
            QStringLiteral("加载设备限制失败"));
}

TEST(DeviceModel, OffersSigningOutOnlyWhenExactlyOneDeviceIsThisOne) {
  struct Case {
    const char* name;
    QList<DeviceModel> devices;
    std::optional<QString> current;  // the id of the card's device
    QStringList others;
    QStringList revocable;
  };
  // With me and twin flagged and b not, the card shows me, the others are only b, and nothing is
  // offered; twin is in neither list. In the fourth case one device is flagged, so signing out is
  // offered, but the entry with an empty id and the second me are filtered out: others is "", me,
  // c and revocable is just c.
  const Case cases[] = {
      {"one current, two others",
       {device("a", false), device("me", true), device("b", false)},
       "me",
       QStringList{"a", "b"},
       QStringList{"a", "b"}},
      {"none flagged: every device is listed, none offered",
       {device("a", false), device("b", false)},
       std::nullopt,
       QStringList{"a", "b"},
       QStringList{}},
      {"two flagged: the card shows the first, none offered",
       {device("me", true), device("twin", true), device("b", false)},
       "me",
       QStringList{"b"},
       QStringList{}},
      {"a device without an id, or with this device's id, is not offered",
       {device("me", true), device("", false), device("me", false), device("c", false)},
       "me",
       QStringList{"", "me", "c"},
       QStringList{"c"}},
      {"only this device", {device("me", true)}, "me", QStringList{}, QStringList{}},
      {"an empty list", {}, std::nullopt, QStringList{}, QStringList{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DeviceModel> current = currentDevice(c.devices);
    // The optional is spelled out because the two branches of the conditional need a common type,
    // and "no current device" has to compare equal to an unset expectation.
    EXPECT_EQ(current ? std::optional<QString>(current->id) : std::nullopt, c.current);
    EXPECT_EQ(ids(otherDevices(c.devices)), c.others);
    EXPECT_EQ(ids(revocableDevices(c.devices)), c.revocable);
  }
  // A device flagged "is_self": "true" (as text) is not this one: nothing is offered.
  QList<DeviceModel> read;
  // Goes through fromJson, not device(), so that the reading rule and the offering rule are tested
  // together: the text "true" reads as false, which leaves no flagged device.
  for (const char* id : {"a", "b"}) read << DeviceModel::fromJson({{"id", id}, {"is_self", "true"}});
  EXPECT_FALSE(currentDeviceKnown(read));
  EXPECT_TRUE(revocableDevices(read).isEmpty());
}
