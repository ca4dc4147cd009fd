// User's JSON rules, the stored "auth_user" that cannot be read, and the
// lenient readers of Auth (_extractBestVip, _asInt, _tryParseJsonMap).
#include "app/core/network/api_client.h"
#include "app/core/network/session_store.h"
#include "app/features/auth/state/auth.h"
#include "platform/credential_store/memory_credential_store.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

// User::toJson writes the unset fields as null instead of leaving them out, so all eleven keys
// appear even though this user fills only five. The expected order is not alphabetical, so the
// test also relies on Json keeping insertion order.
TEST(UserJson, WritesElevenKeysInOrderAndReadsThemBack) {
  User user;
  user.id = QStringLiteral("1");
  user.account = QStringLiteral("a@b.cn");
  user.type = AuthType::email;
  user.lastLogin = QDateTime(QDate(2025, 3, 1), QTime(8, 0));
  user.vipLevel = 150;
  const Json json = user.toJson();
  std::vector<std::string> keys;
  for (auto it = json.begin(); it != json.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "account", "type", "nickname", "avatar", "lastLogin", "tel", "email",
                                            "today_checkin_bonus", "vip_level", "vip_expire_at"}));
  // The QDateTime was built in local time, and the text carries no zone suffix and always three
  // digits of milliseconds.
  EXPECT_EQ(json["lastLogin"], "2025-03-01T08:00:00.000");
  EXPECT_EQ(json["type"], "email");
  EXPECT_TRUE(json["nickname"].is_null());
  // fromJson gives an optional, so this also fails when the user is refused altogether. The null
  // fields have to come back as unset for the two to be equal.
  EXPECT_EQ(User::fromJson(json), user);
}

TEST(UserJson, ReadingRules) {
  const Json base = {{"id", "1"}, {"account", "13800138000"}, {"type", "phone"}};
  // Copies the readable base and adds or replaces one key, so a refusal in the list below can only
  // come from that key.
  auto with = [&base](const char* key, Json value) {
    Json j = base;
    j[key] = std::move(value);
    return j;
  };
  // A fraction is cut off, not rounded: 120.9 gives 120, where rounding would give 121.
  EXPECT_EQ(User::fromJson(with("vip_level", 120.9))->vipLevel, 120);
  // Null counts as unset and leaves the user readable, while a value of the wrong type, such as
  // true for the same key below, refuses the whole user.
  EXPECT_EQ(User::fromJson(with("today_checkin_bonus", nullptr))->todayCheckinBonus, std::nullopt);
  EXPECT_TRUE(User::fromJson(with("lastLogin", "2025-03-01T08:00:00.000"))->lastLogin);

  // One bad field is enough to lose the user; nothing is repaired or defaulted. The third entry
  // lacks "id", and 1e300 is a proper number that no integer level can hold.
  const Json unreadable[] = {
      Json::array(), "text", Json{{"account", "a"}, {"type", "phone"}}, with("id", 1), with("type", "sms"),
      with("nickname", 3), with("vip_level", "100"), with("today_checkin_bonus", true), with("lastLogin", "yesterday"),
      with("vip_level", 1e300), with("vip_expire_at", Json::object()),
  };
  for (const Json& j : unreadable) EXPECT_EQ(User::fromJson(j), std::nullopt) << j.dump();
}

TEST(UserJson, AStoredUserThatCannotBeReadIsIgnored) {
  test::TempDir dir;
  auto store = PreferenceStore::open(dir.file(QStringLiteral("preferences.json")));
  MemoryCredentialStore credentials;
  SessionStore session(store.get(), &credentials);
  AppScope scope;
  ApiClient api(scope);
  // The first four are texts that fail at different steps: empty, malformed, valid JSON that is
  // not an object, and an object with an unknown type. The last two are not texts at all.
  const std::optional<PreferenceValue> stored[] = {
      PreferenceValue(QString()), PreferenceValue(QStringLiteral("{not json")), PreferenceValue(QStringLiteral("[1]")),
      PreferenceValue(QStringLiteral(R"({"id":"1","account":"a","type":"fax"})")), PreferenceValue(qint64(5)),
      PreferenceValue(true)};
  for (const auto& value : stored) {
    // Each round overwrites the same key and then builds a new Auth, so no state carries over from
    // the round before.
    test::runSync(store->set(QStringLiteral("auth_user"), *value));
    Auth auth(api, session);
    // Checked before and after hydrateFromLocal, because neither construction nor hydration may
    // fail on the stored value or change the signed-out state.
    EXPECT_EQ(auth.value(), AuthState{});
    test::runSync(auth.hydrateFromLocal());
    EXPECT_EQ(auth.value(), AuthState{});
  }
  // A value of a kind the store cannot read either.
  QFile file(dir.file(QStringLiteral("broken.json")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(R"({"auth_user": {"id": "1"}})");
  // Closing flushes QFile's buffer; the store opened next could otherwise find an empty or partial
  // file.
  file.close();
  auto broken = PreferenceStore::open(dir.file(QStringLiteral("broken.json")));
  SessionStore brokenSession(broken.get());
  Auth auth(api, brokenSession);
  EXPECT_EQ(auth.value(), AuthState{});
}

namespace {

// A null level or expiry is still written as a JSON null, but a null isForever leaves its key out,
// so most cases run without "is_forever".
Json entry(Json level, Json expireAt, Json isForever = nullptr) {
  Json e = {{"vip_level", level}, {"expire_at", expireAt}};
  if (!isForever.is_null()) e["is_forever"] = isForever;
  return e;
}

}  // namespace

TEST(AuthReaders, ExtractBestVip) {
  // The current time is passed to _extractBestVip, so a fixed value decides what has expired and
  // the cases do not depend on the clock.
  const qint64 now = 1750000000;
  // Expected texts go through the same local-time conversion as the result, so the cases hold in
  // any time zone.
  auto local = [](qint64 seconds) { return localIsoText(QDateTime::fromSecsSinceEpoch(seconds)); };
  const QString future = local(now + 100), past = local(now - 100);
  const QString blankText = localIsoText(QDateTime::fromString(QStringLiteral("2025-01-01T10:00:00"), Qt::ISODate));
  // An active entry wins over an expired one whatever the levels; then the higher level wins, and
  // on a tie the first. In the milliseconds case, 1750000100999 drops its last three digits and
  // gives 1750000100, the same moment as now + 100 seconds.
  struct Case {
    const char* name;
    Json info;
    Vip expected;
  } cases[] = {
      {"active 100 beats expired 200", {entry(100, now + 100), entry(200, now - 100)}, {100, future}},
      {"expired only", {entry(200, now - 100)}, {200, past}},
      {"first of equal active levels", {entry(100, now + 100), entry(100, now + 500)}, {100, future}},
      {"is_forever text", {entry(100, nullptr, "1")}, {100, QStringLiteral("forever")}},
      {"is_forever number", {entry(100, now - 1, 1)}, {100, QStringLiteral("forever")}},
      {"milliseconds equal seconds", {entry(100, (now + 100) * 1000 + 999)}, {100, future}},
      {"seconds as text", {entry("110", std::to_string(now + 100))}, {110, future}},
      {"date blank time is local", {entry(100, "2025-01-01 10:00:00")}, {100, blankText}},
      {"bad levels are skipped", {entry("abc", now + 100), entry(-1, now + 100), entry(1.5, now + 100), 7, "x"}, {}},
      {"no expiry: inactive, no text", {entry(120, nullptr), entry(100, "soon")}, {120, std::nullopt}},
      {"empty list", Json::array(), {}},
      {"not a list", Json::object(), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Auth::_extractBestVip(Json{{"info", c.info}}, now), c.expected) << c.name;
  }
  // A missing "info" gives the same default Vip as an empty list.
  EXPECT_EQ(Auth::_extractBestVip(Json::object(), now), Vip{});
}

TEST(AuthReaders, IntegersAndJsonMaps) {
  // Text is trimmed and must be a whole number. A JSON number must be stored as an integer, so 1.0
  // is refused although its value is whole.
  const Json values[] = {7, "42", " 8 ", 1.0, "4.5", true, nullptr};
  const std::optional<qint64> expected[] = {7, 42, 8, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  for (size_t i = 0; i < std::size(values); ++i) EXPECT_EQ(Auth::_asInt(&values[i]), expected[i]) << values[i].dump();
  EXPECT_EQ(Auth::_asInt(nullptr), std::nullopt);
  EXPECT_EQ(Auth::_tryParseJsonMap(QStringLiteral(R"({"a":1})")), Json({{"a", 1}}));
  // "[1]" and "3" are valid JSON but not objects, and they give the same empty result as text that
  // does not parse.
  for (const char* text : {"", "[1]", "{bad", "3"}) EXPECT_EQ(Auth::_tryParseJsonMap(QString::fromLatin1(text)), std::nullopt);
}
