/*
 * Exercises the widgets of the app shell without the service: the tabbed main screen under a real
 * Router, the onboarding pager, the invite button, the notice overlay and the main window's close
 * and quit. The widgets are driven by QTest mouse events or direct calls and read back through
 * their accessors, with qWaitFor where a timer decides the outcome. The window tests share a scope
 * placed on a temporary directory, which has to be prepared in a set order before the window is
 * used.
 */
#include "app/core/router/router.h"
#include "app/core/window/window_notifier.h"
#include "app/features/common/views/notice.h"
#include "app/features/invite/views/pulsating_invite_button.h"
#include "app/features/main/views/main_screen.h"
#include "app/features/onboarding/views/onboarding_screen.h"
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"
#include "support/test_support.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(MainScreen, TabsFollowTheLocationAndKeepTheirPages) {
  Router router;
  // All three locations lead to one MainScreen. A click on a tab moves the router and the page
  // index together: the second item gives "/subscription" and index 1.
  router.addShellRoute({QStringLiteral("/home"), QStringLiteral("/subscription"), QStringLiteral("/profile")},
                       [&router]() -> QWidget* { return new MainScreen(router, {}); });
  ASSERT_TRUE(router.go(QStringLiteral("/home")));
  auto* main = qobject_cast<MainScreen*>(router.topmost());
  ASSERT_NE(main, nullptr);
  // Kept to compare by identity after leaving the tab and coming back.
  QWidget* homePage = main->tab(0);
  EXPECT_EQ(main->navItem(0)->text(), QStringLiteral("主页"));
  EXPECT_EQ(main->navItem(1)->text(), QStringLiteral("套餐"));
  EXPECT_EQ(main->navItem(2)->text(), QStringLiteral("我的"));

  QTest::mouseClick(main->navItem(1), Qt::LeftButton);
  EXPECT_EQ(router.location(), QStringLiteral("/subscription"));
  EXPECT_EQ(main->currentIndex(), 1);
  QTest::mouseClick(main->navItem(0), Qt::LeftButton);
  EXPECT_EQ(main->currentIndex(), 0);
  EXPECT_EQ(main->tab(0), homePage);  // the home page was kept, not rebuilt
  // A location that belongs to no tab falls back to the first one.
  EXPECT_EQ(MainScreen::indexFor(QStringLiteral("/other")), 0);
}

TEST(OnboardingScreen, PagesThroughAndCompletesOnceOnTheLastPage) {
  int completed = 0;
  OnboardingScreen screen([&] { ++completed; });
  screen.resize(395, 740);
  EXPECT_EQ(screen.button()->text(), QStringLiteral("下一步"));
  QTest::mouseClick(screen.button(), Qt::LeftButton);
  QTest::mouseClick(screen.button(), Qt::LeftButton);
  // Two clicks lead from page 0 to page 2. Reaching the last page does not complete anything; the
  // click made there does.
  EXPECT_EQ(screen.currentPage(), 2);
  EXPECT_EQ(screen.button()->text(), QStringLiteral("开始使用"));
  EXPECT_EQ(completed, 0);
  // Swiping back turns the label back.
  QTest::mousePress(&screen, Qt::LeftButton, {}, QPoint(100, 300));
  // A drag of 100 px to the right goes back one page, from 2 to 1.
  QTest::mouseRelease(&screen, Qt::LeftButton, {}, QPoint(200, 300));
  EXPECT_EQ(screen.currentPage(), 1);
  EXPECT_EQ(screen.button()->text(), QStringLiteral("下一步"));
  screen.setCurrentPage(2);
  QTest::mouseClick(screen.button(), Qt::LeftButton);
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(OnboardingScreen::pages()[2].title, QStringLiteral("全球节点覆盖"));
}

TEST(InviteButton, RipplesStartAfterHalfASecondAndTapsRunTheAction) {
  int taps = 0;
  PulsatingInviteButton button([&] { ++taps; });
  EXPECT_EQ(button.size(), QSize(80, 80));
  EXPECT_EQ(button.rounds(), 0);
  QElapsedTimer waited;
  waited.start();
  // The ten seconds are just a ceiling for slow machines; the lower bound of 500 ms below is the
  // delay being tested.
  ASSERT_TRUE(QTest::qWaitFor([&] { return button.rounds() > 0; }, 10000));
  EXPECT_GE(waited.elapsed(), 500);
  EXPECT_EQ(button.rounds(), 1);  // the next round comes 4 s later
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(40, 40));
  // The point lies inside the 80 by 80 widget, but about 54 px from its centre at (40, 40), beyond
  // the 40 px that a circle in it can reach. One of the two clicks therefore counts.
  QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(2, 2));  // outside the round button
  EXPECT_EQ(taps, 1);
}

TEST(Notice, ShowsOverTheScreenAndReplacesTheLastOne) {
  QWidget screen;
  screen.resize(395, 740);
  Notice::show(&screen, QStringLiteral("网络错误"), 50);
  // The second notice comes while the first is still up and takes its place; the short time lets
  // the test also see it expire.
  Notice::show(&screen, QStringLiteral("已复制"), 50);
  EXPECT_EQ(Notice::current(&screen), QStringLiteral("已复制"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Notice::current(&screen).isEmpty(); }, 10000));
}

TEST(Notice, ShowsAServiceMessageAsPlainText) {
  QWidget screen;
  screen.resize(395, 740);
  // A QLabel left to detect the format would take this text for rich text and render the link and
  // the image.
  const QString message = QStringLiteral("<a href=\"http://x\">点此</a><img src=x>");
  for (Notice::Kind kind : {Notice::Kind::plain, Notice::Kind::success, Notice::Kind::error}) {
    Notice::show(&screen, message, Notice::defaultMs, kind);
    QLabel* shown = nullptr;
    for (auto* label : screen.findChildren<QLabel*>()) {
      // The label is looked up by the raw message, so a notice that changed or escaped the text
      // would leave `shown` null.
      if (label->text() == message) shown = label;
    }
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->textFormat(), Qt::PlainText);
    EXPECT_EQ(Notice::current(&screen), message);
    EXPECT_EQ(Notice::currentKind(&screen), kind);
  }
}

namespace {

struct WindowFixture : ::testing::Test {
  // Declared before the scope and so destroyed after it: the directory outlives whatever the scope
  // holds open in it.
  test::TempDir dir;
  AppScope scope{ScopeSettings{QStringLiteral("prod"), QStringLiteral("prod")}};
  WindowFixture() {
    // The directories are replaced before the preference store is first asked for, so it opens in
    // the temporary directory. The store is then loaded before the window notifier is built.
    scope.override(std::make_shared<AppDirectoriesHolder>(dir.path()));
    test::runSync(scope.get<PreferenceStoreHandle>().ready());
    test::runSync(scope.get<WindowNotifier>().build());
  }
};

}  // namespace

TEST_F(WindowFixture, CloseHidesWhileATrayCanReopen) {
  auto& window = scope.get<WindowNotifier>();
  window.setTrayPresent(true);
  window.open(true);
  ASSERT_TRUE(window.window()->isVisible());
  // With a tray present, closing hides the window and keeps the object, so window() can still be
  // used on the next line.
  window.window()->close();
  EXPECT_FALSE(window.window()->isVisible());
  window.open(true);
  EXPECT_TRUE(window.window()->isVisible());
}

TEST_F(WindowFixture, QuitGivesUpOnAStuckCoreAfterTwoSeconds) {
  auto& window = scope.get<WindowNotifier>();
  bool trayRemoved = false;
  // The core's stop hangs until the test releases it (after the quit).
  test::Hang stuck;
  window.setAbortConnection([&stuck] { return stuck.step(); });
  window.setRemoveTrayIcon([&] { trayRemoved = true; });
  test::LogCapture log;
  // Returns although the stop is still pending: quit() gives up waiting, logs it, then removes the
  // tray icon and the window all the same.
  test::runSync(window.quit());
  EXPECT_TRUE(log.contains(QStringLiteral("error aborting connection on quit")));
  EXPECT_TRUE(trayRemoved);
  EXPECT_EQ(window.window(), nullptr);
  EXPECT_FALSE(stuck.ended());
  // Releasing the hang lets the suspended stop finish while `stuck` still exists.
  EXPECT_TRUE(stuck.release());
}
