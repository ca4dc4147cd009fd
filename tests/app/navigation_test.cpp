/*
 * Checks navigation at three levels: the app's redirect decision as a table of cases, the Router's
 * screen stack, and the connection prompts that choose their parent widget through the router. The
 * router tests use small label screens from a shared fixture, which has three plain routes and one
 * shell route serving two locations. They change the stack with go(), push() and pop(), then read
 * back location(), depth() and topmost(). No service is started.
 */
#include "app/core/router/router.h"
#include "app/features/common/views/notice.h"
#include "app/features/home/state/connection_prompts.h"
#include "app/quorvel_app.h"
#include "support/test_support.h"

#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvel;

// Onboarding is decided before sign-in: "/login" with onboarded false goes to "/onboarding" even
// for a signed-in user. An expected nullopt means the location stands, and "/register?x=1" shows
// that a query does not hide an open page.
TEST(Redirect, OnboardingThenSignInThenHome) {
  struct Case { const char* location; bool onboarded; bool loggedIn; std::optional<QString> expected; };
  const std::vector<Case> cases = {
      {"/home", false, false, QStringLiteral("/onboarding")},
      {"/login", false, true, QStringLiteral("/onboarding")},
      {"/onboarding", false, false, std::nullopt},
      {"/home", true, false, QStringLiteral("/login")},
      {"/forgot-password", true, false, std::nullopt},
      {"/register?x=1", true, false, std::nullopt},
      {"/onboarding", true, false, QStringLiteral("/login")},
      {"/login", true, true, QStringLiteral("/home")},
      {"/onboarding", true, true, QStringLiteral("/home")},
      {"/forgot-password", true, true, std::nullopt},
      {"/profile", true, true, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuorvelApp::redirectFor(QString::fromLatin1(c.location), c.onboarded, c.loggedIn), c.expected)
        << c.location << " " << c.onboarded << c.loggedIn;
  }
}

namespace {

// Keeps the last location the router handed over, so a test can tell a screen that was updated
// from one that was built anew.
struct Shell : QLabel, ShellScreen {
  QString at;
  void setLocation(const QString& location) override { at = location; }
};

struct RouterFixture : ::testing::Test {
  Router router;
  int built = 0;
  Shell* shell = nullptr;
  RouterFixture() {
    for (const char* path : {"/a", "/b", "/login"}) {
      // `path` is captured by value because the builder runs long after the loop variable is gone;
      // the literal it points to stays valid. The optional title is appended, so "/b" pushed with
      // "!" reads "/b!".
      router.addRoute(QString::fromLatin1(path), [this, path](const QVariantMap& args) {
        ++built;
        return new QLabel(QString::fromLatin1(path) + args.value(QStringLiteral("title")).toString());
      });
    }
    router.addShellRoute({QStringLiteral("/home"), QStringLiteral("/profile")}, [this] {
      // Each build overwrites this pointer, so an unchanged value means that no second shell was
      // made.
      shell = new Shell();
      return shell;
    });
  }
};

}  // namespace

TEST_F(RouterFixture, GoReplacesPushStacksAndPopReturns) {
  ASSERT_TRUE(router.go(QStringLiteral("/a")));
  ASSERT_TRUE(router.push(QStringLiteral("/b"), {{QStringLiteral("title"), QStringLiteral("!")}}));
  EXPECT_EQ(router.depth(), 2);
  EXPECT_EQ(qobject_cast<QLabel*>(router.topmost())->text(), QStringLiteral("/b!"));
  router.pop();
  EXPECT_EQ(router.location(), QStringLiteral("/a"));
  router.pop();  // the last screen stays
  EXPECT_EQ(router.depth(), 1);
  // An unknown path is refused with false and leaves the current screen in place.
  EXPECT_FALSE(router.go(QStringLiteral("/nowhere")));
  EXPECT_EQ(router.location(), QStringLiteral("/a"));
}

TEST_F(RouterFixture, ShellLocationsShareOneScreen) {
  ASSERT_TRUE(router.go(QStringLiteral("/home")));
  Shell* first = shell;
  ASSERT_TRUE(router.push(QStringLiteral("/a")));
  // The stack is the shell with "/a" on top. Going to "/profile" drops "/a" and hands the new
  // location to the existing shell, so the depth falls from 2 to 1.
  ASSERT_TRUE(router.go(QStringLiteral("/profile")));
  EXPECT_EQ(shell, first);
  EXPECT_EQ(first->at, QStringLiteral("/profile"));
  EXPECT_EQ(router.depth(), 1);
  EXPECT_EQ(router.topmost(), first);
}

TEST_F(RouterFixture, RedirectsAreFollowedAtMostFiveTimes) {
  router.setRedirect([](const QString& location) -> std::optional<QString> {
    if (location == QStringLiteral("/a")) return QStringLiteral("/login");
    return std::nullopt;
  });
  ASSERT_TRUE(router.go(QStringLiteral("/a")));
  EXPECT_EQ(router.location(), QStringLiteral("/login"));

  int hops = 0;
  router.setRedirect([&hops](const QString& location) -> std::optional<QString> {
    ++hops;
    return location == QStringLiteral("/a") ? QStringLiteral("/b") : QStringLiteral("/a");
  });
  test::LogCapture log;
  EXPECT_FALSE(router.go(QStringLiteral("/a")));
  // The callback answers /b, /a, /b, /a, /b and then /a again: five redirects are followed and the
  // sixth answer ends the attempt. The location is still "/login" from the earlier go().
  EXPECT_EQ(hops, 6);
  EXPECT_EQ(router.location(), QStringLiteral("/login"));
  EXPECT_TRUE(log.contains(QStringLiteral("too many redirects")));
}

TEST_F(RouterFixture, ConnectPromptsGoToTheTopmostScreenAndAreSkippedWithoutOne) {
  ScreenPrompts prompts(router);
  auto* starting = new QLabel(QStringLiteral("starting"));
  starting->resize(400, 300);
  starting->show();
  // No screen in the router yet: the starting screen, while it is shown.
  EXPECT_EQ(prompts.target(starting), starting);

  router.view()->resize(400, 300);
  router.view()->show();
  ASSERT_TRUE(router.go(QStringLiteral("/a")));
  router.push(QStringLiteral("/b"));
  QWidget* top = router.topmost();
  // The starting screen is still visible here, yet the router's top screen takes the notice.
  prompts.notice(starting, QStringLiteral("请先选择节点"), 4000);
  EXPECT_EQ(Notice::current(top), QStringLiteral("请先选择节点"));
  EXPECT_TRUE(Notice::current(starting).isEmpty());

  router.view()->hide();
  delete starting;
  EXPECT_EQ(prompts.target(nullptr), nullptr);
  prompts.error(nullptr, QStringLiteral("节点数据格式错误"));  // skipped, nothing to show it on
  // With no target the alert finishes at once with `none` instead of waiting for a choice that
  // nobody could make.
  EXPECT_EQ(test::runSync(prompts.alert(nullptr, QStringLiteral("提示"))), ConnectionPrompts::AlertChoice::none);
}
