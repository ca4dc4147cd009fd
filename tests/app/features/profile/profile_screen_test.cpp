// The profile tab against quorvel-service: the membership card and its
// countdown, the check-in button, the free-VIP expiry guard, the load and
// refresh, the menu's dot, and the unread marker that drives it; the
// "开机自启动" switch and the autostart file it creates and removes.

#include "app/core/autostart/autostart_setting.h"
#include "app/core/router/router.h"
#include "app/features/common/views/toggle_switch.h"
#include "app/features/common/views/inline_state.h"
#include "app/features/common/views/notice.h"
#include "app/features/notifications/state/unread_notifications.h"
#include "app/features/profile/state/checkin_status.h"
#include "app/features/profile/state/free_vip_expiry_guard.h"
#include "app/features/profile/state/vip_status.h"
#include "app/features/profile/views/profile_header_card.h"
#include "app/features/profile/views/profile_menu.h"
#include "app/features/profile/views/profile_screen.h"
#include "platform/desktop/fake_desktop.h"

#include "app/features/auth/service_fixture.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace quorvel;
using test::runSync;
using test::waitUntil;

namespace {

// The expiry and the current time are both passed in, so the text is checked against a fixed
// instant and no real clock takes part.
TEST(ProfileHeaderCard, CountdownShowsHoursMinutesAndSeconds) {
  const QDateTime now = QDateTime::fromSecsSinceEpoch(1'750'000'000);
  struct Case {
    qint64 seconds;
    const char* text;
  };
  // The first case is 18429 seconds, 5 h 7 min 9 s. Hours do not roll over into days, so 123 hours
  // stay "123". Zero and negative time left both give an empty text, which the card tests below
  // read as "no countdown".
  for (const Case& c : {Case{5 * 3600 + 7 * 60 + 9, "05:07:09"}, Case{123 * 3600 + 59, "123:00:59"},
                        Case{1, "00:00:01"}, Case{0, ""}, Case{-30, ""}}) {
    EXPECT_EQ(ProfileHeaderCard::countdownText(now.addSecs(c.seconds), now), QString::fromUtf8(c.text)) << c.seconds;
  }
}

// The inner block plays the first run of the app and the rest plays the run after a restart. The
// two share nothing but the preferences file.
TEST(UnreadNotifications, ANewerItemIsUnreadUntilOpenedAndReadStaysReadAfterARestart) {
  test::TempDir dir;
  const QString file = dir.file(QStringLiteral("preferences.json"));
  const QDateTime t0 = QDateTime::fromSecsSinceEpoch(1'750'000'000);
  {
    // The store and the notifier are local to this block. They are destroyed, notifier first,
    // before the same file is opened again, so the second half can know only what reached the
    // file.
    std::unique_ptr<PreferenceStore> store = PreferenceStore::open(file);
    UnreadNotifications unread(*store);
    EXPECT_FALSE(unread.value());  // no list has reported anything yet
    unread.setNewest(UnreadNotifications::Source::bulletins, std::nullopt);
    EXPECT_FALSE(unread.value());
    // One source with an item is enough to make the whole marker unread, although bulletins has
    // just reported that it has none.
    unread.setNewest(UnreadNotifications::Source::feedbackReplies, t0);
    EXPECT_TRUE(unread.value());
    // Marking as read is asynchronous. Waiting for it here makes sure it has finished before the
    // store closes at the end of the block.
    runSync(unread.markAllRead());
    EXPECT_FALSE(unread.value());
  }
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(file);
  UnreadNotifications again(*store);
  // The newest item is reported again with the time that was already read. It must be later than
  // the mark to count as unread, so an equal time stays read.
  again.setNewest(UnreadNotifications::Source::feedbackReplies, t0);
  EXPECT_FALSE(again.value());
  // The mark made while a feedback reply was the newest item covers bulletins too: one that is 60
  // seconds older than t0 counts as read.
  again.setNewest(UnreadNotifications::Source::bulletins, t0.addSecs(-60));
  EXPECT_FALSE(again.value());
  // This item is 60 seconds after t0 and so unread. The mark therefore has to come from the item
  // times. A mark taken from the wall clock at the moment of reading would lie far past t0 + 60 s
  // and would hide this item.
  again.setNewest(UnreadNotifications::Source::bulletins, t0.addSecs(60));
  EXPECT_TRUE(again.value());
}

// Fixture for the screen tests: a signed-in guest on the test service, plus the fakes that the
// screen takes by reference. The base class is constructed first, so the member initialisers below
// can use its store and dir.
struct ProfileWorld : test::AuthWorld {
  Router router;
  QWidget window;
  FakeUrlOpener opener;
  MemoryClipboard clipboard;
  std::shared_ptr<Auth> auth;
  // The screen is a child of window, and the QPointer turns null when it is deleted. TearDown
  // deletes it explicitly because opener and clipboard, declared after window, are destroyed
  // before window would delete its children.
  QPointer<ProfileScreen> screen;
  // The autostart file goes under the world's folder.
  PreferencesNotifier<bool> autoStart{PreferencesEntry<bool>(store.get(), QStringLiteral("auto_start"), false)};
  // This path must match what XdgAutostartEntry builds from the "config" folder and the name
  // "quorvel" given to it in SetUp. The tests look at the file here to see what the switch really
  // did.
  QString autostartFile = dir.file(QStringLiteral("config/autostart/quorvel.desktop"));

  void SetUp() override {
    test::AuthWorld::SetUp();
    // Both overrides have to be in the scope before a screen is built, so that the screen and the
    // test work on the same instances. They need the store, hence the base SetUp goes first.
    scope.override(std::make_shared<UnreadNotifications>(*store));
    scope.override(std::make_shared<AutostartSetting>(
        autoStart, std::make_unique<XdgAutostartEntry>(dir.file(QStringLiteral("config")), QStringLiteral("quorvel"))));
    auth = scope.watch<Auth>();
    runSync(auth->guestLogin());
    // A fatal failure in SetUp makes the test framework skip the test body but still run TearDown,
    // which therefore has to cope with a screen that was never built.
    ASSERT_TRUE(auth->value().isLoggedIn);
    window.resize(395, 740);
  }
  // The first show's load ends before the world goes away.
  void TearDown() override {
    // A test that built no screen has nothing to wait for. The delete on the next line is harmless
    // for a null pointer.
    if (screen) loaded();
    delete screen.data();
  }

  // A widget reports isVisible() only when its ancestors are shown as well, so the window is shown
  // along with the screen. No layout manages the screen, which is why it gets the window's size by
  // hand.
  ProfileScreen* build() {
    screen = new ProfileScreen(router, scope, opener, clipboard, &window);
    screen->resize(window.size());
    window.show();
    screen->show();
    return screen;
  }
  // Counts the entries for one exact path in the service's own request log. An entry without a
  // path counts as an empty one and does not match. Tests that use this clear the log first, or
  // the requests of the screen's first load would be counted too.
  int requests(const char* path) {
    int count = 0;
    for (const auto& r : service.admin("GET", QStringLiteral("/__admin/requests"))) {
      if (r.value("path", std::string()) == path) ++count;
    }
    return count;
  }
  // Waits for the load to end in either way: an error state satisfies it as much as content does,
  // so the tests check afterwards which one it was.
  bool loaded() {
    return waitUntil([this] { return screen->load()->state() != InlineState::State::loading; });
  }
};

using ProfileScreenTest = ProfileWorld;

TEST_F(ProfileScreenTest, AGuestChecksInOnceAndSeesTheFreeVipCountdown) {
  build();
  ASSERT_TRUE(loaded());
  ProfileHeaderCard* card = screen->header();
  EXPECT_EQ(screen->load()->state(), InlineState::State::content);
  EXPECT_EQ(card->titleText(), QStringLiteral("免费 用户"));
  EXPECT_EQ(card->accountText(), QStringLiteral("账号: 游客"));
  // A guest without a membership has no remaining time to show, and further down no free VIP
  // countdown either, until the check-in grants one.
  EXPECT_EQ(card->remainingText(), QString());
  EXPECT_FALSE(card->memberBadgeShown());
  EXPECT_TRUE(screen->bindLink()->isVisible());
  EXPECT_TRUE(screen->upgradeButton()->isVisible());
  EXPECT_EQ(card->checkinTitle(), QStringLiteral("每日签到"));
  EXPECT_EQ(card->checkinSubtitle(), QStringLiteral("领取奖励"));
  ASSERT_TRUE(card->checkinButton()->isEnabled());
  EXPECT_EQ(card->countdownText(), QString());

  // A double tap asks once: the button takes no tap while the check-in runs.
  service.admin("DELETE", QStringLiteral("/__admin/requests"));
  // The fault gives no code, just a delay of 300 ms for one request, so the endpoint still does
  // its real work. The delay keeps the check-in running long enough for the checks of the busy
  // button below.
  service.fault(QStringLiteral("/api/checkin_bonus"), {{"delay_ms", 300}, {"count", 1}});
  QTest::mouseClick(card->checkinButton(), Qt::LeftButton);
  EXPECT_EQ(card->checkinTitle(), QStringLiteral("加载中"));
  EXPECT_FALSE(card->checkinButton()->isEnabled());
  QTest::mouseClick(card->checkinButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return Notice::current(screen) == QStringLiteral("签到成功！"); }));
  EXPECT_EQ(Notice::currentKind(screen), Notice::Kind::success);
  EXPECT_EQ(requests("/api/checkin_bonus"), 1);
  // The notice and the card's new state are waited for separately, so the test does not depend on
  // which of them appears first.
  ASSERT_TRUE(waitUntil([&] { return card->checkinTitle() == QStringLiteral("今日已签到"); }));
  EXPECT_FALSE(card->checkinButton()->isEnabled());
  EXPECT_EQ(card->checkinSubtitle(), QString());

  // The check-in made a free VIP of two hours: the panel counts down.
  ASSERT_TRUE(waitUntil([&] { return !card->countdownText().isEmpty(); }));
  // Two hours are 7200 seconds, but some time may pass before the text is read. With 7197 seconds
  // left it is "01:59:57", so both forms are accepted.
  EXPECT_TRUE(card->countdownText().startsWith(QStringLiteral("01:59:")) ||
              card->countdownText() == QStringLiteral("02:00:00"))
      << card->countdownText().toStdString();
  const QString first = card->countdownText();
  ASSERT_TRUE(waitUntil([&] { return card->countdownText() != first; }, 3000));  // the 1 s tick
  // The free VIP is no paid tier: the title stays that of a free user and the upgrade button stays
  // on offer while the countdown runs.
  EXPECT_EQ(card->titleText(), QStringLiteral("免费 用户"));
  EXPECT_TRUE(screen->upgradeButton()->isVisible());

  // The service refuses a second check-in the same day.
  CheckinStatus& status = *scope.watch<CheckinStatus>();
  // The button is disabled by now, so the state object is called directly. It returns the message
  // of the refusal, whereas a successful check-in returns no value.
  EXPECT_EQ(runSync(status.checkin()), QStringLiteral("今日已签到"));
}

TEST_F(ProfileScreenTest, AMemberSeesTheTierAndNoUpgradeButton) {
  // The tier is changed on the service after the guest signed in, so the app's user is out of date
  // until the screen's load fetches it. With is_forever set, an expire_at of 0 does not count as
  // expired.
  service.admin("POST", QStringLiteral("/__admin/vip"),
                {{"id", auth->value().user->id.toLongLong()}, {"vip_level", 200}, {"is_forever", 1}, {"expire_at", 0}});
  build();
  ASSERT_TRUE(loaded());
  ProfileHeaderCard* card = screen->header();
  ASSERT_TRUE(waitUntil([&] { return card->titleText() == QStringLiteral("SVIP 用户"); }));
  EXPECT_TRUE(card->memberBadgeShown());
  EXPECT_EQ(card->remainingText(), QStringLiteral("永久免费"));
  EXPECT_FALSE(screen->upgradeButton()->isVisible());
  EXPECT_EQ(card->countdownText(), QString());
}

TEST_F(ProfileScreenTest, AFailedLoadGivesWayToTheCardOnASuccessfulRefreshAndAFailedRefreshSaysWhy) {
  // The count of 1 means the screen's first load uses the fault up. It has to be set after the
  // login in SetUp and before build().
  service.fault(QStringLiteral("/api/get_userinfo"), {{"code", 500}, {"msg", "服务繁忙"}, {"count", 1}});
  build();
  ASSERT_TRUE(loaded());
  EXPECT_EQ(screen->load()->state(), InlineState::State::error);
  EXPECT_EQ(screen->load()->text(), QStringLiteral("加载用户信息失败: 服务繁忙"));
  EXPECT_NE(screen->row(QStringLiteral("退出登录")), nullptr);  // the menu stays usable

  // Two quick taps: one refresh.
  service.admin("DELETE", QStringLiteral("/__admin/requests"));
  // This fault replaces no answer and just delays it, so the refresh succeeds but stays under way
  // while the second tap arrives.
  service.fault(QStringLiteral("/api/get_userinfo"), {{"delay_ms", 300}, {"count", 1}});
  QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
  EXPECT_FALSE(screen->refreshButton()->isEnabled());
  QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
  // The button is enabled again when the refresh ends. Waiting for that before counting gives a
  // second request, had one been sent, the time to show up in the log.
  ASSERT_TRUE(waitUntil([&] { return screen->refreshButton()->isEnabled(); }));
  EXPECT_EQ(requests("/api/get_userinfo"), 1);
  EXPECT_EQ(screen->load()->state(), InlineState::State::content);

  // The same failure now meets a screen that already has content. It is reported in a notice with
  // the service's bare message, without the prefix that the failed first load puts before it.
  service.fault(QStringLiteral("/api/get_userinfo"), {{"code", 500}, {"msg", "服务繁忙"}, {"count", 1}});
  QTest::mouseClick(screen->refreshButton(), Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return Notice::current(screen) == QStringLiteral("服务繁忙"); }));
  EXPECT_EQ(screen->load()->state(), InlineState::State::content);  // the data on hand stays
}

TEST_F(ProfileScreenTest, TheNotificationsRowShowsTheDotUntilOpened) {
  build();
  MenuRow* row = screen->row(QStringLiteral("消息通知"));
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->badgeShown());
  // This is the instance registered in SetUp, the one the menu follows. Reporting a new item to it
  // stands in for a list that has loaded.
  UnreadNotifications& unread = scope.get<UnreadNotifications>();
  unread.setNewest(UnreadNotifications::Source::bulletins, QDateTime::currentDateTime());
  // The dot is checked without waiting, so the row has to react within the setNewest call.
  // Clearing it after the click is waited for, since marking as read is asynchronous.
  EXPECT_TRUE(row->badgeShown());
  row->click();
  ASSERT_TRUE(waitUntil([&] { return !row->badgeShown(); }));
  EXPECT_FALSE(unread.value());
}

TEST_F(ProfileScreenTest, TheAutostartSwitchInTheGeneralSettingsCreatesAndRemovesTheEntry) {
  build();
  MenuRow* row = screen->row(QStringLiteral("开机自启动"));
  ASSERT_NE(row, nullptr);
  ASSERT_NE(row->toggleSwitch(), nullptr);
  // A plain row has no switch and returns null, which shows that the switch belongs to this row
  // and is not part of every row.
  EXPECT_EQ(screen->row(QStringLiteral("设备管理"))->toggleSwitch(), nullptr);
  // In the "通用设置" card, under its heading.
  QWidget* card = row->parentWidget() ? row->parentWidget()->parentWidget() : nullptr;
  // The row sits two levels below its card. The cast gives null for a null pointer as well as for
  // another widget type, so one check covers both.
  ASSERT_NE(qobject_cast<MenuCard*>(card), nullptr);
  QStringList labels;
  // Just the card's direct children are read. A recursive search would also pick up labels inside
  // the rows, and a matching text there could pass for the heading.
  for (QLabel* label : card->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) labels << label->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("通用设置"))) << labels.join(QLatin1Char(',')).toStdString();
  EXPECT_TRUE(row->isVisibleTo(screen));
  EXPECT_FALSE(row->isChecked());
  EXPECT_FALSE(row->toggleSwitch()->isOn());

  QTest::mouseClick(row, Qt::LeftButton);
  // The stored value and the enabled row are both waited for, so that the next click does not land
  // on a row that is still busy with the first change.
  ASSERT_TRUE(waitUntil([&] { return autoStart.value() && row->isEnabled(); }));
  EXPECT_TRUE(QFile::exists(autostartFile));
  EXPECT_TRUE(row->isChecked());
  EXPECT_TRUE(row->toggleSwitch()->isOn());
  EXPECT_EQ(pref("auto_start"), std::optional<PreferenceValue>(true));

  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return !autoStart.value() && row->isEnabled(); }));
  EXPECT_FALSE(QFile::exists(autostartFile));
  EXPECT_FALSE(row->toggleSwitch()->isOn());
  // Switching off stores an explicit false and does not remove the preference. Compare the refused
  // change in the next test, after which nothing is stored.
  EXPECT_EQ(pref("auto_start"), std::optional<PreferenceValue>(false));
}

TEST_F(ProfileScreenTest, ARefusedAutostartChangeLeavesTheSwitchOffAndSaysSo) {
  // The autostart "folder" is a file: the entry cannot be written.
  ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("config"))));
  // An empty file takes the name of the folder that the entry needs, so creating anything beneath
  // it fails. Unlike a permission bit, this also holds when the tests run as root.
  QFile blocker(dir.file(QStringLiteral("config/autostart")));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  build();
  MenuRow* row = screen->row(QStringLiteral("开机自启动"));
  ASSERT_NE(row, nullptr);
  QTest::mouseClick(row, Qt::LeftButton);
  ASSERT_TRUE(waitUntil([&] { return Notice::current(screen) == QStringLiteral("开机自启动设置失败"); }));
  EXPECT_EQ(Notice::currentKind(screen), Notice::Kind::error);
  EXPECT_TRUE(row->isEnabled());
  EXPECT_FALSE(row->isChecked());
  EXPECT_FALSE(row->toggleSwitch()->isOn());
  EXPECT_FALSE(autoStart.value());
  // A refused change stores nothing at all, not even false. The preference must not be saved
  // unless the entry itself was written, or the two would disagree at the next start.
  EXPECT_EQ(pref("auto_start"), std::nullopt);
}

// A free VIP that runs out ends the connection once, however many checks
// follow, and again only for a later expiry.
TEST_F(ProfileScreenTest, AnExpiredFreeVipEndsTheConnectionOncePerExpiry) {
  runSync(scope.watch<CheckinStatus>()->checkin());
  // Level 50 marks the free VIP that a check-in grants. The made-up reply further down uses the
  // same level for the next one.
  ASSERT_EQ(auth->value().user->vipLevel, 50);
  // The guard reads this variable through a lambda that captures it by reference, so assigning to
  // it moves the guard's clock. It and aborts are declared before the guard and therefore outlive
  // it.
  QDateTime now = QDateTime::currentDateTime();
  int aborts = 0;
  FreeVipExpiryGuard guard(
      auth,
      [&aborts]() -> QCoro::Task<> {
        ++aborts;
        co_return;
      },
      [&now] { return now; });
  guard.check();
  EXPECT_EQ(aborts, 0);
  now = now.addSecs(2 * 3600 + 5);  // past the two hours of the check-in
  // Four checks past the same expiry stand for the ticks of a timer. The guard has to remember
  // which expiry it has handled, or aborts would reach 4.
  for (int tick = 0; tick < 4; ++tick) guard.check();
  EXPECT_EQ(aborts, 1);
  // A new free VIP (the next day's check-in) that runs out in turn.
  const qint64 next = now.addSecs(60).toSecsSinceEpoch();
  service.fault(QStringLiteral("/api/get_userinfo"),
                {{"data", {{"user", {{"id", toUtf8(auth->value().user->id)},
                                     {"vip_level", 50},
                                     {"info", Json::array({{{"vip_level", 50}, {"expire_at", next}, {"is_forever", 0}}})}}}}},
                 {"count", 1}});
  // The refresh takes the fault's user, whose free VIP ends 60 seconds after the guard's current
  // time. The next line confirms that the app read that expiry before the guard is asked again.
  ASSERT_EQ(runSync(auth->refreshUserInfo()), std::nullopt);
  ASSERT_EQ(freeVipExpireTime(auth->value().user), QDateTime::fromSecsSinceEpoch(next));
  guard.check();
  EXPECT_EQ(aborts, 1);
  // The clock moves from 60 seconds before the new expiry to 60 seconds after it. The two checks
  // that follow add one abort between them, for a total of 2.
  now = now.addSecs(120);
  guard.check();
  guard.check();
  EXPECT_EQ(aborts, 2);
}

}  // namespace
