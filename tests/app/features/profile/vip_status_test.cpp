// Membership facts (parseExpire, isVip, isSvip, vipRemainingTime,
// freeVipExpireTime) as tables, and the daily check-in against
// quorvel-service.
#include "app/features/profile/state/checkin_status.h"
#include "app/features/profile/state/vip_status.h"
#include "../auth/service_fixture.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Local time, since no zone is given. The texts without a zone in the ParseExpire table are
// expected to equal it, so they must be read as local time too.
const QDateTime kNow = QDateTime(QDate(2025, 6, 1), QTime(12, 0));

// Builds a signed-in user with just the two facts the rules look at. The result is optional
// because the rules take an optional user, where no value means that nobody is signed in.
std::optional<User> userWith(std::optional<qint64> level, std::optional<QString> expireAt) {
  User u;
  u.id = QStringLiteral("1");
  u.account = QStringLiteral("13800138000");
  u.vipLevel = level;
  u.vipExpireAt = std::move(expireAt);
  return u;
}

// The expiry as a text of epoch seconds, relative to kNow: in(60) is one minute ahead and in(-10)
// has passed ten seconds ago.
QString in(qint64 seconds) { return QString::number(kNow.addSecs(seconds).toSecsSinceEpoch()); }

}  // namespace

TEST(VipStatusRules, ParseExpire) {
  // The same instant appears as 1750000000 seconds and as 1750000000000 milliseconds, and the
  // parser tells them apart by size. The text "1000000000" has ten digits like the accepted one
  // and is still refused, so the lower limit is on the value and not on the length. "forever" is
  // no date here; the remaining-time rule deals with it.
  const QDateTime instant = QDateTime::fromSecsSinceEpoch(1750000000);
  struct Case {
    std::optional<QString> text;
    std::optional<QDateTime> expected;
  } cases[] = {
      {std::nullopt, std::nullopt},
      {QString(), std::nullopt},
      {QStringLiteral("1750000000"), instant},
      {QStringLiteral("1750000000000"), instant},
      {QStringLiteral("1750000000500"), instant.addMSecs(500)},
      {QStringLiteral("175000"), std::nullopt},
      {QStringLiteral("1000000000"), std::nullopt},
      {QStringLiteral("2025-06-01 12:00:00"), kNow},
      {QStringLiteral("2025-06-01T12:00:00.000"), kNow},
      {QStringLiteral("2025-06-01T04:00:00Z"), QDateTime(QDate(2025, 6, 1), QTime(4, 0), Qt::UTC)},
      {QStringLiteral("forever"), std::nullopt},
      {QStringLiteral("12 34"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseExpire(c.text), c.expected) << c.text.value_or(QStringLiteral("<none>")).toStdString();
}

TEST(VipStatusRules, LevelsExpiryAndRemainingTime) {
  // Levels 100 to 199 are VIP and 200 upwards are SVIP, and the two exclude each other. The
  // remaining time depends on the expiry alone, so level 99 and even a missing level still get a
  // text. It shows the two largest units and drops the rest: 86400 + 1800 seconds give one day and
  // 0 hours, and 3570 seconds give 59 minutes.
  struct Case {
    std::optional<qint64> level;
    std::optional<QString> expireAt;
    bool vip, svip;
    QString remaining;
  } cases[] = {
      {99, in(3600), false, false, QStringLiteral("1小时0分钟")},
      {100, in(3600), true, false, QStringLiteral("1小时0分钟")},
      {199, in(59 * 60 + 30), true, false, QStringLiteral("59分钟")},
      {200, in(86400 + 1800), false, true, QStringLiteral("1天0小时")},
      {150, QStringLiteral("forever"), true, false, QStringLiteral("永久免费")},
      {250, in(3 * 86400 + 5 * 3600 + 10), false, true, QStringLiteral("3天5小时")},
      {150, in(5 * 3600 + 12 * 60), true, false, QStringLiteral("5小时12分钟")},
      {150, in(-10), false, false, QString()},
      {150, QStringLiteral("garbage"), false, false, QString()},
      {150, std::nullopt, false, false, QString()},
      {std::nullopt, QStringLiteral("forever"), false, false, QStringLiteral("永久免费")},
  };
  // The capture has to exist before the loop, because the line looked for afterwards is logged
  // while isSvip handles the row with level 200.
  test::LogCapture log;
  for (const Case& c : cases) {
    auto user = userWith(c.level, c.expireAt);
    EXPECT_EQ(isVip(user, kNow), c.vip) << c.level.value_or(-1) << " " << c.expireAt.value_or(QStringLiteral("-")).toStdString();
    EXPECT_EQ(isSvip(user, kNow), c.svip) << c.level.value_or(-1);
    EXPECT_EQ(vipRemainingTime(user, kNow), c.remaining) << c.expireAt.value_or(QStringLiteral("-")).toStdString();
  }
  EXPECT_TRUE(log.contains(QStringLiteral("isSvip---200---") + in(86400 + 1800) + QStringLiteral("---")));
  EXPECT_FALSE(isVip(std::nullopt, kNow));
  EXPECT_EQ(vipRemainingTime(std::nullopt, kNow), QString());
}

TEST(VipStatusRules, FreeVipExpireTime) {
  // Just the level 50 user with a dated expiry gets a time. "forever" and an empty text give no
  // moment to count down to, and level 100 is a paid tier whose expiry is not a free one.
  EXPECT_EQ(freeVipExpireTime(userWith(50, in(60))), kNow.addSecs(60));
  EXPECT_EQ(freeVipExpireTime(userWith(50, QStringLiteral("forever"))), std::nullopt);
  EXPECT_EQ(freeVipExpireTime(userWith(50, QString())), std::nullopt);
  EXPECT_EQ(freeVipExpireTime(userWith(100, in(60))), std::nullopt);
  EXPECT_EQ(freeVipExpireTime(std::nullopt), std::nullopt);
}

using CheckinTest = AuthWorld;

TEST_F(CheckinTest, CheckinGrantsAFreeVipOnceADay) {
  auto auth = makeAuth();
  CheckinStatus status(auth, api());
  // The clock is the fixture's now, so whether the free VIP is still running is judged by the
  // test's time.
  VipStatus vip(auth, [this]() { return now; });
  ASSERT_TRUE(status.value().hasData());
  EXPECT_FALSE(status.value().value());
  signUp(*auth, QStringLiteral("13300000000"), QStringLiteral("secret-33"));
  // The marker runs opposite to the status: 1 means the bonus can still be taken, and 0 means it
  // was taken today.
  EXPECT_FALSE(status.value().value()) << "today_checkin_bonus 1: still open";

  test::LogCapture log;
  EXPECT_EQ(runSync(status.checkin()), std::nullopt);
  EXPECT_TRUE(log.contains(QStringLiteral("checkin_bonus result -> code:0, msg:签到成功")));
  EXPECT_TRUE(status.value().value());
  // The test refreshes nothing itself. The new marker and level show that checkin() fetches the
  // user again after the service accepts.
  EXPECT_EQ(auth->value().user->todayCheckinBonus, 0);
  EXPECT_EQ(auth->value().user->vipLevel, 50);
  ASSERT_TRUE(vip.value().freeVipExpireTime);
  EXPECT_GT(*vip.value().freeVipExpireTime, now);
  // Level 50 lies below the VIP range that starts at 100, so the free VIP has an expiry time
  // without making the user a VIP.
  EXPECT_FALSE(vip.value().isVip);

  EXPECT_EQ(runSync(status.checkin()), QStringLiteral("今日已签到"));
  EXPECT_TRUE(status.value().value());

  // Code 0 is not the sole sign of success: code 7 with the message "success" and code 200 both
  // count. A failure with an empty message falls back to a fixed text, so the caller has something
  // to show.
  struct Case {
    Json fault;
    std::optional<QString> result;
  } cases[] = {{{{"code", 1}, {"msg", ""}}, QStringLiteral("签到失败")},
               {{{"code", 7}, {"msg", "success"}}, std::nullopt},
               {{{"code", 200}, {"msg", "ok"}}, std::nullopt}};
  for (const Case& c : cases) {
    service.fault(QStringLiteral("/api/checkin_bonus"), c.fault);
    EXPECT_EQ(runSync(status.checkin()), c.result) << c.fault.dump();
  }
}

TEST_F(CheckinTest, ValueFollowsTheUser) {
  auto auth = makeAuth();
  CheckinStatus status(auth, api());
  service.knowToken(QStringLiteral("tok-checkin"));
  // The session is written by hand with an empty user, and the service is told to accept its
  // token. The refreshes below then work without a sign-up, and the faults alone decide the
  // marker.
  runSync(session->saveSignIn(false, QStringLiteral("tok-checkin"), QStringLiteral("{}")));
  // The order matters. The null case comes last and keeps the value of the case before it, the
  // text "0", hence true; placed after the 1 it would give false. A number and a text are read
  // alike.
  for (auto [bonus, expected] : {std::pair{Json(0), true}, std::pair{Json(1), false}, std::pair{Json("0"), true},
                                 std::pair{Json(nullptr), true}}) {
    // A null marker keeps the previous value of the user.
    service.fault(QStringLiteral("/api/get_userinfo"), {{"http_status", 200}, {"code", 0}, {"data", {{"user", {{"id", 1}, {"today_checkin_bonus", bonus}}}}}});
    runSync(auth->refreshUserInfo());
    EXPECT_EQ(status.value(), AsyncValue<bool>::data(expected)) << bonus.dump();
  }
}

TEST_F(CheckinTest, AFailedRefreshAfterCheckingInKeepsTheDayCheckedIn) {
  auto auth = makeAuth();
  CheckinStatus status(auth, api());
  signUp(*auth, QStringLiteral("13300000001"), QStringLiteral("secret-34"));
  ASSERT_FALSE(status.value().value());

  // The fault has no count, so it stays until clearFaults. The check-in itself goes to the real
  // endpoint and succeeds, and just the user refresh behind it fails.
  service.fault(QStringLiteral("/api/get_userinfo"), {{"http_status", 500}, {"code", 500}, {"msg", "服务器繁忙"}});
  EXPECT_EQ(runSync(status.checkin()), std::nullopt);
  EXPECT_TRUE(status.value().value()) << "the stale user must not offer the check-in again";
  // The user still says 1, "open", so the true above can come only from what the status itself
  // remembers of the check-in.
  EXPECT_EQ(auth->value().user->todayCheckinBonus, 1);

  // The next user that arrives decides again.
  service.clearFaults();
  runSync(auth->refreshUserInfo());
  // The real service now reports the bonus as taken. The fresh user and the remembered state
  // agree, so the status stays true.
  EXPECT_EQ(auth->value().user->todayCheckinBonus, 0);
  EXPECT_TRUE(status.value().value());
}
