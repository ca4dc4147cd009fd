// The invitation screen with the real web engine and quorvel-service's own
// invitation page: the page is handed its parameters and its copy button
// reaches the clipboard through the bridge.

#include "app/core/router/router.h"
#include "app/core/web/engine_web_views.h"
#include "app/features/auth/state/auth.h"
#include "app/features/web/views/web_screens.h"
#include "platform/desktop/fake_desktop.h"

#include "app/app_world.h"

using namespace quorvel;
using namespace quorvel::test;

// The engine's own reports in the sanitizer build (see web_engine_test.cpp).
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
// LeakSanitizer finds this function by its C name and reads one pattern per line. A leak is passed
// over when its call stack matches a named library; others are still reported.
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n"; }

TEST_F(AppWorld, TheRealInvitationPageGetsItsParametersAndCopiesThroughTheBridge) {
  // The override comes before the screen is built, so that the screen gets the real engine from
  // the scope.
  scope.override<WebViews>(std::make_shared<EngineWebViews>());
  std::shared_ptr<Auth> auth = scope.watch<Auth>();
  runSync(auth->guestLogin());
  ASSERT_TRUE(loggedIn());
  FakeUrlOpener opener;
  MemoryClipboard clipboard;
  Router router;
  router.view()->resize(420, 760);
  router.view()->show();
  // The pointer clears itself if the screen is deleted elsewhere, which makes the delete at the
  // end harmless in that case.
  QPointer<InviteScreen> screen = new InviteScreen(router, scope, opener, clipboard);
  router.addRoute(QStringLiteral("/invite"), [&](const QVariantMap&) -> QWidget* { return screen; });
  ASSERT_TRUE(router.go(QStringLiteral("/invite")));
  ASSERT_TRUE(waitUntil([&] { return screen->view() && !screen->loading(); }, 60000)) << screen->problem().toStdString();

  Json record;
  ASSERT_TRUE(waitUntil([&] {
    record = service.admin("GET", QStringLiteral("/__admin/invite_params"));
    return record["received"].is_array() && !record["received"].empty();
  }, 30000));
  // The parameters are read at the service, so the page must have received them and passed them
  // on.
  const Json& params = record["received"][0];
  EXPECT_EQ(params["platform"], "windows");
  EXPECT_EQ(params["token"], toUtf8(scope.get<SessionStore>().token().value_or(QString())));
  EXPECT_FALSE(params["token"].get<std::string>().empty());

  // The click happens inside the page and its message comes back later through the bridge, hence
  // the wait.
  screen->view()->runScript(QStringLiteral("document.getElementById('copy').click();"));
  ASSERT_TRUE(waitUntil([&] { return clipboard.text().startsWith(QLatin1Char('Q')); }, 30000));
  router.view()->hide();
  // The screen goes while the router, the opener and the clipboard it was given still exist.
  delete screen.data();
}
