// Bulletins and the notification screen: the reading rules and the renewal
// reminder as tables, the home screen's banner, the dialog, and the two tabs
// of the notification screen against quorvel-service.

#include "app/core/network/api_response.h"
#include "app/core/router/router.h"
#include "app/features/feedback/views/feedback_tile.h"
#include "app/features/notifications/models/bulletin_item.h"
#include "app/features/notifications/state/bulletin_lists.h"
#include "app/features/notifications/state/unread_notifications.h"
#include "app/features/notifications/views/bulletin_banner.h"
#include "app/features/notifications/views/bulletin_dialog.h"
#include "app/features/notifications/views/notifications_screen.h"
#include "app/features/common/views/state_view.h"

#include "app/features/auth/service_fixture.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using test::runSync;
using test::waitUntil;

namespace {

// A fixed "now" passed into vipReminder, so the table's dates do not depend on the day the test
// runs.
const QDateTime kNow = QDateTime(QDate(2026, 12, 16), QTime(10, 0, 0));

// The expiry is plain text because the cases pass a date, seconds, milliseconds or a word in the
// same field.
User member(qint64 level, QString expireAt) {
  User user;
  user.id = QStringLiteral("1");
  user.vipLevel = level;
  user.vipExpireAt = std::move(expireAt);
  return user;
}

// The reminder needs three things at once: a paid level, an expiry that can be read as a time, and
// one that lies ahead by less than seven days. Level 50 gives none even with an hour left.
TEST(VipReminder, OnlyForAVipWithLessThanSevenDaysLeft) {
  // 16 December plus 3 days is the 19th. The same moment is used as seconds and, times 1000, as
  // milliseconds, and both must name that date.
  const qint64 secs = kNow.addSecs(3 * 86400).toSecsSinceEpoch();
  struct Case {
    const char* name;
    std::optional<User> user;
    std::optional<QString> content;  // nothing: no reminder
  };
  // 16 December 10:00 plus 6 days 23 hours is 23 December 09:00, just inside the limit, so the
  // text names the 23rd.
  const QString sixDays = kNow.addSecs(6 * 86400 + 23 * 3600).toString(Qt::ISODate);
  const Case cases[] = {
      {"6 days 23 hours", member(100, sixDays), QStringLiteral("您的VIP将于 2026-12-23 到期")},
      {"7 days 1 minute", member(100, kNow.addSecs(7 * 86400 + 60).toString(Qt::ISODate)), std::nullopt},
      {"past", member(150, kNow.addSecs(-60).toString(Qt::ISODate)), std::nullopt},
      {"free VIP", member(50, kNow.addSecs(3600).toString(Qt::ISODate)), std::nullopt},
      {"forever", member(200, QStringLiteral("forever")), std::nullopt},
      {"seconds", member(200, QString::number(secs)), QStringLiteral("您的VIP将于 2026-12-19 到期")},
      {"milliseconds", member(200, QString::number(secs * 1000)), QStringLiteral("您的VIP将于 2026-12-19 到期")},
      {"a small number", member(200, QStringLiteral("999999999")), std::nullopt},
      {"a blank for the T", member(100, kNow.addSecs(86400).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
       QStringLiteral("您的VIP将于 2026-12-17 到期")},
      {"no user", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<BulletinItem> reminder = vipReminder(c.user, kNow);
    // Past this line the reminder and the expected content are either both there or both missing,
    // which is what lets the loop read *c.content.
    ASSERT_EQ(reminder.has_value(), c.content.has_value()) << c.name;
    if (!reminder) continue;
    EXPECT_EQ(reminder->title, QStringLiteral("VIP到期提醒")) << c.name;
    EXPECT_EQ(reminder->content, *c.content) << c.name;
    EXPECT_EQ(reminder->type, BulletinType::vipRenewal) << c.name;
  }
}

// Reading is lenient for each bulletin but strict for the reply: a bad member costs only itself,
// while a refused code gives an error and no list.
TEST(BulletinItem, ReadsLenientlyAndDropsEmptyBulletins) {
  // Five elements give three bulletins. The second has neither title nor content and the last is
  // no object, so items[1] below is the third element here.
  const Json list = Json::array({
      {{"title", "维护"}, {"content", "今晚维护"}, {"publish_time", "2026-12-01 08:30:00"}, {"type", "normal"}},
      {{"title", ""}, {"content", ""}},
      {{"content", "只有内容"}, {"type", "vip_renewal"}},
      {{"title", 5}, {"type", "VIPRENEWAL"}, {"publish_time", "not a time"}},
      "not an object",
  });
  // The service's data may be the list itself or a text holding it; both must give the same
  // bulletins.
  for (const Json& data : {list, Json(list.dump())}) {
    auto read = readBulletins(ApiResponse{0, QString(), data, std::nullopt});
    ASSERT_TRUE(read.ok());
    const QList<BulletinItem>& items = read.value();
    ASSERT_EQ(items.size(), 3) << data.dump();
    EXPECT_EQ(items[0].publishTime, QDateTime(QDate(2026, 12, 1), QTime(8, 30)));
    // A missing title stays empty in the model. The notification screen puts "公告" in its place
    // when it shows the list.
    EXPECT_EQ(items[1].title, QString());
    EXPECT_EQ(items[1].type, BulletinType::vipRenewal);
    EXPECT_EQ(items[2].title, QStringLiteral("5"));
    EXPECT_EQ(items[2].type, BulletinType::normal);  // the word in upper case is no renewal
    // A time that cannot be read is left unset and the bulletin is kept.
    EXPECT_EQ(items[2].publishTime, std::nullopt);
  }
  auto refused = readBulletins(ApiResponse{500, QStringLiteral("维护中"), std::nullopt, std::nullopt});
  ASSERT_FALSE(refused.ok());
  // textFor takes the caller's fallback, which gives way here because the service sent a message
  // of its own.
  EXPECT_EQ(refused.error().textFor(QStringLiteral("获取公告失败")), QStringLiteral("维护中"));
}

TEST(BulletinDialog, FallsBackToItsOwnTitleAndText) {
  QWidget window;
  window.resize(395, 740);
  window.show();
  auto* dialog = new BulletinDialog(&window, QString(), QString());
  EXPECT_EQ(dialog->titleText(), QStringLiteral("系统公告"));
  EXPECT_EQ(dialog->contentText(), QStringLiteral("暂无内容"));
  EXPECT_EQ(dialog->okButton()->text(), QStringLiteral("知道了"));
  EXPECT_TRUE(dialog->closesOnOutsideTap());
  dialog->finish(OverlayDialog::Outcome::primary);
}

// Starts each test with a guest signed in against the service. Bulletins and membership are
// changed on the service through its admin paths, so the app learns of them only by loading or
// refreshing.
struct BulletinWorld : test::AuthWorld {
  Router router;
  QWidget window;
  std::shared_ptr<Auth> auth;

  void SetUp() override {
    test::AuthWorld::SetUp();
    // Put in the scope before Auth is watched and the guest signs in.
    scope.override(std::make_shared<UnreadNotifications>(*store));
    auth = scope.watch<Auth>();
    runSync(auth->guestLogin());
    ASSERT_TRUE(auth->value().isLoggedIn);
    window.resize(395, 740);
    window.show();
  }
  // Replaces the service's whole list: the banner test goes from three bulletins to one to none by
  // calling it again.
  void setBulletins(const Json& bulletins) {
    service.admin("POST", QStringLiteral("/__admin/bulletins"), {{"bulletins", bulletins}});
  }
  // Counts over the whole log so far, so a caller that wants new requests takes the count first
  // and compares with it.
  int requests(const char* path) {
    int count = 0;
    for (const auto& r : service.admin("GET", QStringLiteral("/__admin/requests"))) {
      if (r.value("path", std::string()) == path) ++count;
    }
    return count;
  }
  // The type is fixed to normal, so a vipRenewal entry in a result can only be the reminder made
  // by the app.
  static Json bulletin(const char* title) {
    return {{"title", title}, {"content", "正文"}, {"publish_time", "2026-12-01 08:00:00"}, {"type", "normal"}};
  }
  // Needs a signed-in user, whose id it reads. The app's own copy of the user stays as it was
  // until refreshUserInfo has run.
  void grant(qint64 level, const QDateTime& expiry) {
    service.admin("POST", QStringLiteral("/__admin/vip"),
                  {{"id", auth->value().user->id.toLongLong()}, {"vip_level", level}, {"is_forever", 0},
                   {"expire_at", expiry.toSecsSinceEpoch()}});
  }
};

using BulletinTest = BulletinWorld;

// Takes the banner through three sizes: several pages turn and have dots, a single page stays put
// without dots, and an empty list hides the banner.
TEST_F(BulletinTest, TheBannerTurnsItsPagesAndHidesWithNothingToShow) {
  setBulletins(Json::array({bulletin("一"), bulletin("二"), bulletin("三")}));
  BannerBulletins& bulletins = scope.get<BannerBulletins>();
  BulletinBanner banner(router, bulletins, &window);
  // Short enough for the three page turns below to happen well within their waits.
  banner.setInterval(30);
  EXPECT_FALSE(banner.isVisibleTo(&window));  // nothing asked yet
  bulletins.load();
  ASSERT_TRUE(waitUntil([&] { return banner.pageCount() == 3; }));
  EXPECT_EQ(banner.dotCount(), 3);
  // Begins with the page on show and adds each change, so four entries cover a full round and the
  // step from the last page back to the first.
  std::vector<int> seen{banner.currentIndex()};
  while (seen.size() < 4) {
    const int before = seen.back();
    // Waits for any change from the last page seen, not for a certain page; a skipped or reversed
    // page then shows up in the comparison below.
    ASSERT_TRUE(waitUntil([&] { return banner.currentIndex() != before; }, 2000));
    seen.push_back(banner.currentIndex());
  }
  EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 0}));

  setBulletins(Json::array({bulletin("一")}));
  runSync(bulletins.reload());
  ASSERT_EQ(banner.pageCount(), 1);
  EXPECT_EQ(banner.dotCount(), 0);
  // Several times the interval set above, so a banner that still tried to turn would have had the
  // time to do so.
  QTest::qWait(120);
  EXPECT_EQ(banner.currentIndex(), 0);

  setBulletins(Json::array());
  runSync(bulletins.reload());
  EXPECT_EQ(banner.pageCount(), 0);
  EXPECT_FALSE(banner.isVisibleTo(&window));
}

// The reminder is made here, so a refused list still shows it; it follows the
// user (a renewal ends it) and belongs to the account that is signed in.
TEST_F(BulletinTest, TheRenewalReminderFollowsTheSignedInUser) {
  setBulletins(Json::array({bulletin("一")}));
  // Three days is inside the seven-day limit. It is counted from the real clock, since
  // BannerBulletins is not handed a time as vipReminder is in the table above.
  grant(100, QDateTime::currentDateTime().addSecs(3 * 86400));
  // No value means the refresh succeeded. It has to come before the load, as the reminder is made
  // from the app's copy of the user.
  ASSERT_EQ(runSync(auth->refreshUserInfo()), std::nullopt);
  // With a count of 1 only the next list request is refused; the one made for the second account
  // is answered.
  service.fault(QStringLiteral("/api/bulletin_list"), {{"code", 500}, {"msg", "维护中"}, {"count", 1}});
  BannerBulletins& bulletins = scope.get<BannerBulletins>();
  bulletins.load();
  ASSERT_TRUE(waitUntil([&] { return bulletins.value().hasData(); }));
  // Only the reminder: the bulletin posted above never arrived, yet the refusal does not turn the
  // list into an error.
  ASSERT_EQ(bulletins.value().value().size(), 1);
  EXPECT_EQ(bulletins.value().value()[0].type, BulletinType::vipRenewal);

  // Another account: its own list, without the previous account's reminder.
  const int asked = requests("/api/bulletin_list");
  // Nothing calls load() after this; the list has to notice the new account and ask again by
  // itself.
  signUp(*auth, QStringLiteral("13700000001"), QStringLiteral("secret-71"));
  // Both conditions are needed: the old account's list already has data, and the request can be
  // logged before its reply has been read.
  ASSERT_TRUE(waitUntil([&] { return requests("/api/bulletin_list") == asked + 1 && bulletins.value().hasData(); }));
  ASSERT_EQ(bulletins.value().value().size(), 1);
  EXPECT_EQ(bulletins.value().value()[0].type, BulletinType::normal);

  // This one's membership nears its end; renewed (a higher tier for a year),
  // the reminder goes at once.
  grant(100, QDateTime::currentDateTime().addSecs(2 * 86400));
  ASSERT_EQ(runSync(auth->refreshUserInfo()), std::nullopt);
  // One bulletin plus the reminder, with no load() in between: the refreshed user alone changes
  // the list.
  ASSERT_TRUE(waitUntil([&] { return bulletins.value().value().size() == 2; }));
  // An expiry 365 days away is far outside the limit, so the reminder must go while the service's
  // bulletin stays.
  grant(200, QDateTime::currentDateTime().addSecs(365 * 86400));
  ASSERT_EQ(runSync(auth->refreshUserInfo()), std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return bulletins.value().value().size() == 1; }));
  EXPECT_EQ(bulletins.value().value()[0].type, BulletinType::normal);
}

// Covers the official tab from error through retry to list, then the personal tab, and last that a
// new screen does not remember the tab left open.
TEST_F(BulletinTest, TheNotificationScreenShowsBothTabsAndRetriesARefusedList) {
  setBulletins(Json::array({bulletin("维护通知"), {{"content", "只有内容"}, {"type", "vip_renewal"}}}));
  // Only the first request is refused, so a single press of retry is enough to get the list.
  service.fault(QStringLiteral("/api/bulletin_list"), {{"code", 500}, {"msg", "公告服务维护中"}, {"count", 1}});
  auto* screen = new NotificationsScreen(router, scope, &window);
  screen->resize(window.size());
  screen->show();
  EXPECT_EQ(screen->tab(), NotificationsScreen::Tab::official);
  ASSERT_TRUE(waitUntil([&] { return screen->officialState() == NotificationsScreen::OfficialState::error; }));
  EXPECT_EQ(screen->officialError(), QStringLiteral("加载失败：公告服务维护中"));
  screen->officialRetry()->click();
  ASSERT_TRUE(waitUntil([&] { return screen->officialState() == NotificationsScreen::OfficialState::list; }));
  // The second bulletin has content but no title, so the screen names it "公告".
  EXPECT_EQ(screen->bulletinTitles(), (QStringList{QStringLiteral("维护通知"), QStringLiteral("公告")}));

  // 我的消息: the reports newest first, without the reply box.
  Json first = Json{{"type", "其他问题"}, {"content", "第一条"}};
  Json second = Json{{"type", "其他问题"}, {"content", "第二条"}};
  // Both reports are sent before the tab is opened, so the list it shows can hold them.
  ASSERT_TRUE(runSync(api().post(QStringLiteral("/api/feedback_commit"), first)).succeeded());
  ASSERT_TRUE(runSync(api().post(QStringLiteral("/api/feedback_commit"), second)).succeeded());
  screen->tabButton(NotificationsScreen::Tab::personal)->click();
  ASSERT_TRUE(waitUntil([&] { return screen->messagesState()->state() == StateView::State::content; }));
  const QList<FeedbackTile*> tiles = screen->messageTiles();
  // Asks for at least two, as the order of the newest reports is what counts here, not the exact
  // number.
  ASSERT_GE(tiles.size(), 2);
  EXPECT_EQ(tiles[0]->item().content, QStringLiteral("第二条"));
  EXPECT_EQ(tiles[0]->replyText(), QString());
  // Deleted by hand although it was given the window, so the next screen is built with no earlier
  // one left.
  delete screen;

  auto* again = new NotificationsScreen(router, scope, &window);
  EXPECT_EQ(again->tab(), NotificationsScreen::Tab::official);  // opens on 官方公告 each time
  delete again;
}

}  // namespace
