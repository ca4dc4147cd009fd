// The profile tab in the real app shell against quorvel-service, by real
// clicks: a guest checks in, sees the free-VIP countdown and signs out, with
// the service there or gone; the bell's dot on the home screen; the device
// screen from the menu.

#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/state_view.h"
#include "app/features/devices/views/device_cards.h"
#include "app/features/devices/views/device_management_screen.h"
#include "app/features/home/views/home_screen.h"
#include "app/features/notifications/state/unread_notifications.h"
#include "app/features/profile/views/profile_header_card.h"
#include "app/features/profile/views/profile_menu.h"
#include "app/features/profile/views/profile_screen.h"

#include "app/app_world.h"

#include <QPushButton>
#include <QToolButton>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Both pointers stay null until openProfileAsGuest() has run, and signOut() reads `profile`, so a
// test has to open the profile first. The widgets belong to the app, not to the fixture.
struct ProfileFlow : AppWorld {
  MainScreen* main = nullptr;
  ProfileScreen* profile = nullptr;

  // Signs in as a guest and opens "我的".
  void openProfileAsGuest() {
    start(true);
    ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/login"); }));
    click(top(), QStringLiteral("游客体验"));
    ASSERT_TRUE(landedOnHome());
    main = qobject_cast<MainScreen*>(top());
    // ASSERT_ macros return from the function they stand in, which is why these helpers return
    // void.
    ASSERT_NE(main, nullptr);
    click(main->navItem(2));
    ASSERT_EQ(router().location(), QStringLiteral("/profile"));
    profile = main->findChild<ProfileScreen*>();
    ASSERT_NE(profile, nullptr);
    // The tests read and click the header right after this helper, so it waits until the header is
    // on screen.
    ASSERT_TRUE(waitFor([this] { return profile->header()->isVisible(); }));
  }

  // "退出登录", then the red "确定".
  void signOut() {
    click(profile->row(QStringLiteral("退出登录")));
    MessageDialog* confirm = nullptr;
    // The predicate stores the dialog as it polls. The cast gives null both when nothing is open
    // and when the overlay is of another type, so the wait goes on until the message dialog itself
    // is there.
    ASSERT_TRUE(waitFor([&] {
      confirm = qobject_cast<MessageDialog*>(OverlayDialog::current(top()));
      return confirm != nullptr;
    }));
    EXPECT_EQ(confirm->title(), QStringLiteral("退出登录"));
    EXPECT_EQ(confirm->text(), QStringLiteral("确定要退出当前账号吗？"));
    EXPECT_EQ(confirm->button(0)->text(), QStringLiteral("确定"));
    EXPECT_EQ(confirm->button(1)->text(), QStringLiteral("取消"));
    click(confirm->button(0));
  }

  // Only the route is waited for. The session flag and the stored token are read once after that,
  // so both must already be cleared when "/login" appears.
  bool signedOutToLogin() {
    return waitFor([this] { return router().location() == QStringLiteral("/login"); }) && !loggedIn() &&
           credentials.entries.find(QStringLiteral("auth_token")) == credentials.entries.end();
  }
};

TEST_F(ProfileFlow, AGuestChecksInSeesTheCountdownAndSignsOut) {
  openProfileAsGuest();
  ProfileHeaderCard* card = profile->header();
  EXPECT_TRUE(profile->bindLink()->isVisible());
  click(card->checkinButton());
  ASSERT_TRUE(waitFor([this] { return Notice::current(top()) == QStringLiteral("签到成功！"); }));
  // The countdown gets a wait of its own, as the success notice does not show that the header has
  // been updated.
  ASSERT_TRUE(waitFor([card] { return !card->countdownText().isEmpty(); }));
  EXPECT_EQ(card->checkinTitle(), QStringLiteral("今日已签到"));

  signOut();
  ASSERT_TRUE(signedOutToLogin());
}

TEST_F(ProfileFlow, SigningOutWithTheServiceGoneStillEndsTheSession) {
  openProfileAsGuest();
  // The token is checked while signed in, so that its absence at the end proves it was removed.
  ASSERT_TRUE(credentials.entries.count(QStringLiteral("auth_token")));
  // The service stops only now because the guest sign-in above needs it.
  service.stop();
  signOut();
  ASSERT_TRUE(signedOutToLogin());
  EXPECT_FALSE(Notice::current(top()).isEmpty());  // why the service did not confirm it
}

TEST_F(ProfileFlow, TheBellShowsUnreadNotificationsUntilOpened) {
  // The bulletins are emptied before sign-in, so the dot starts dark and the setNewest() call
  // below is what lights it.
  service.admin("POST", QStringLiteral("/__admin/bulletins"), {{"bulletins", Json::array()}});
  openProfileAsGuest();
  click(main->navItem(0));
  auto* home = main->findChild<HomeScreen*>();
  ASSERT_NE(home, nullptr);
  EXPECT_FALSE(home->bellDotShown());
  // The time goes straight into the shared unread state. The home bell and the profile row both
  // follow that state, so the two are checked without a wait, and opening the notifications must
  // clear both.
  scope.get<UnreadNotifications>().setNewest(UnreadNotifications::Source::bulletins, QDateTime::currentDateTime());
  EXPECT_TRUE(home->bellDotShown());
  EXPECT_TRUE(profile->row(QStringLiteral("消息通知"))->badgeShown());
  click(home->bell());
  ASSERT_TRUE(waitFor([home] { return !home->bellDotShown(); }));
  EXPECT_FALSE(profile->row(QStringLiteral("消息通知"))->badgeShown());
  // Opening them also leaves a marker in the preferences.
  EXPECT_EQ(prefs().get(QLatin1String(UnreadNotifications::markerKey)).has_value(), true);
}

TEST_F(ProfileFlow, TheDeviceRowOpensTheDevicesWithThisOneAsTheCurrentDevice) {
  openProfileAsGuest();
  click(profile->row(QStringLiteral("设备管理")));
  ASSERT_EQ(router().location(), QStringLiteral("/device-management"));
  auto* devices = qobject_cast<DeviceManagementScreen*>(top());
  ASSERT_NE(devices, nullptr);
  ASSERT_TRUE(waitFor([devices] { return devices->state()->state() == StateView::State::content; }));
  // The service knows this sign-in by the headers the client sends.
  DeviceModel self;
  // Only the name is filled in; displayName() then formats it as the app's own model does, so the
  // test holds no fixed device name.
  self.name = scope.get<DeviceInfo>().deviceName();
  EXPECT_EQ(devices->currentCard()->name(), self.displayName());
  // This guest has a single sign-in, so there are no other devices to list and nothing for the
  // sign-out-all button to act on.
  EXPECT_TRUE(devices->rows().isEmpty());
  EXPECT_FALSE(devices->signOutAllButton()->isVisible());
  click(devices->findChild<QToolButton*>(QStringLiteral("BackButton")));
  ASSERT_TRUE(waitFor([this] { return router().location() == QStringLiteral("/profile"); }));
}

}  // namespace
