// The web screens against quorvel-service's configuration, with a web view
// that records what the screens ask of it: the addresses they load or refuse,
// the invitation bridge and parameters (only on the invitation origin), the
// customer-service page's permissions, downloads, and the about screen.

#include "app/core/app_info/app_info.h"
#include "app/core/router/router.h"
#include "app/features/auth/state/auth.h"
#include "app/features/common/views/inline_state.h"
#include "app/features/common/views/message_dialog.h"
#include "app/features/common/views/notice.h"
#include "app/features/web/views/about_screen.h"
#include "app/features/web/views/web_screens.h"
#include "platform/desktop/fake_desktop.h"

#include "app/app_world.h"

#include <QPushButton>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Takes the place of the engine: it notes what a screen asks for and loads nothing. A load
// therefore never finishes by itself; the tests emit the view's signals by hand to play the part
// of the page.
class RecordingView : public WebView {
 public:
  // The widget belongs to its Qt parent and is not deleted by this view.
  explicit RecordingView(QWidget* parent) : widget_(new QWidget(parent)) {}
  QWidget* widget() const override { return widget_; }
  void load(const QUrl& url) override { loaded << url; }
  QUrl url() const override { return loaded.isEmpty() ? QUrl() : loaded.last(); }
  void runScript(const QString& source) override { scripts << source; }
  void exposeBridge(const QString& object, const QString& handler, const QUrl& origin) override {
    bridge = {object, handler, origin.toString()};
  }
  void setPermissionHandler(PermissionHandler handler) override { permissions = std::move(handler); }

  // What the page asks, and the answer it got (nullopt: none yet).
  std::optional<bool> ask(const QUrl& origin, Permission permission) {
    // The answer sits in a shared cell because it may come after ask() has returned, as with the
    // microphone, where a dialog is shown first. The callback keeps the cell alive, and last lets
    // a test watch it for the late answer. With no handler set, the request counts as denied.
    auto answer = std::make_shared<std::optional<bool>>();
    if (!permissions) return false;
    permissions(origin, permission, [answer](bool granted) { *answer = granted; });
    last = answer;
    return *answer;
  }

  QWidget* widget_;
  QList<QUrl> loaded;
  QStringList scripts;
  QStringList bridge;
  PermissionHandler permissions;
  std::shared_ptr<std::optional<bool>> last;
};

// Hands out recording views and keeps track of them, so a test can reach the view a screen has
// made, or see that none was made. With available set to false, create() returns null, which
// stands for a missing engine.
class RecordingViews : public WebViews {
 public:
  std::unique_ptr<WebView> create(QWidget* parent) override {
    if (!available) return nullptr;
    auto view = std::make_unique<RecordingView>(parent);
    // The caller owns the view, so the list holds guarded pointers. One turns null when its view
    // is deleted, and last() can then return null although the list is not empty.
    views << view.get();
    return view;
  }
  QString unavailableReason() const override { return available ? QString() : QStringLiteral("no engine"); }
  bool available = true;
  QList<QPointer<RecordingView>> views;
  RecordingView* last() const { return views.isEmpty() ? nullptr : views.last().data(); }
};

// Joins the signed-in world of AppWorld with recording views, a router and fake desktop parts.
// Screens must be built after SetUp, since they take their WebViews from the scope.
struct WebScreens : AppWorld {
  std::shared_ptr<RecordingViews> views = std::make_shared<RecordingViews>();
  // This opener refuses by default, so whatever a screen does when the browser will not open shows
  // in the tests.
  FakeUrlOpener opener{false};
  MemoryClipboard clipboard;
  Router router;
  QString page;  // the service's origin

  void SetUp() override {
    AppWorld::SetUp();
    scope.override<WebViews>(views);
    page = service.baseUrl();
    router.view()->resize(420, 760);
    router.view()->show();
  }
  void TearDown() override {
    router.view()->hide();
    AppWorld::TearDown();
  }
  template <typename S>
  S* open(S* screen) {
    // The same path is registered again for each screen, so a later call has to replace the
    // earlier route. The builder hands out one existing widget and makes no new one.
    router.addRoute(QStringLiteral("/screen"), [screen](const QVariantMap&) -> QWidget* { return screen; });
    EXPECT_TRUE(router.go(QStringLiteral("/screen")));
    return screen;
  }
  // The remote configuration answered with these values alone.
  void configure(const Json& values) { service.fault(QStringLiteral("/api/app_config"), {{"data", values}}); }
};

// The test plays the page by emitting signals and counts what the screen does in return. Scripts
// and messages are tied to the origin of the invitation address, and the address given with each
// signal decides, not the one that was loaded.
TEST_F(WebScreens, TheInvitationPageGetsTheBridgeAndItsParametersOnlyOnItsOwnOrigin) {
  runSync(scope.watch<Auth>()->guestLogin());
  ASSERT_TRUE(loggedIn());
  auto* screen = open(new InviteScreen(router, scope, opener, clipboard));
  ASSERT_TRUE(waitFor([&] { return views->last() && !views->last()->loaded.isEmpty(); }));
  RecordingView* view = views->last();
  const QUrl invite(page + QStringLiteral("/pages/invite"));
  EXPECT_EQ(view->loaded, QList<QUrl>{invite});
  EXPECT_EQ(view->bridge, (QStringList{"QuorvelBridge", "postMessage", invite.toString()}));
  // The recording view has been asked to load but has reported nothing yet, so the screen must
  // still be waiting.
  EXPECT_TRUE(screen->loading());

  // Each load on the invitation origin is handed the parameters, the token
  // included (a loopback page); a page of another origin gets nothing.
  emit view->loadFinished(invite);
  EXPECT_FALSE(screen->loading());
  ASSERT_EQ(view->scripts.size(), 1);
  const QString token = scope.get<SessionStore>().token().value_or(QString());
  ASSERT_FALSE(token.isEmpty());
  EXPECT_TRUE(view->scripts[0].startsWith(QStringLiteral("window.loadInviteInfo({\"appKey\":")));
  EXPECT_TRUE(view->scripts[0].endsWith(QStringLiteral(",\"token\":\"") + token + QStringLiteral("\"});")));
  // This is the same page with only the host name changed. It may lead to the same machine, yet it
  // is another origin and must get neither the parameters nor a say over the clipboard.
  QUrl elsewhere = invite;
  elsewhere.setHost(QStringLiteral("localhost"));
  emit view->loadFinished(elsewhere);
  emit view->loadFinished(QUrl(QStringLiteral("https://example.org/")));
  EXPECT_EQ(view->scripts.size(), 1);
  emit view->loadFinished(invite);  // a reload: again
  EXPECT_EQ(view->scripts.size(), 2);

  // Messages count only from the invitation origin.
  emit view->messageReceived(QStringLiteral("copyToClipboard_ABC123"), elsewhere);
  EXPECT_EQ(clipboard.text(), QString());
  emit view->messageReceived(QStringLiteral("copyToClipboard_ABC123"), invite);
  EXPECT_EQ(clipboard.text(), QStringLiteral("ABC123"));
  // Empties the service's request log, so that the single user-info request counted below comes
  // from this message and not from the login.
  service.admin("DELETE", QStringLiteral("/__admin/requests"));
  emit view->messageReceived(QStringLiteral("refreshUserInfo"), invite);
  EXPECT_TRUE(waitFor([&] { return requestsTo("/api/get_userinfo") == 1; }));
  emit view->messageReceived(QStringLiteral("refreshUserInfo"), elsewhere);
  emit view->messageReceived(QStringLiteral("close"), invite);
  // A request that should not happen cannot be waited for, so the test gives a wrong one time to
  // arrive before counting again.
  QTest::qWait(100);
  EXPECT_EQ(requestsTo("/api/get_userinfo"), 1);

  // A failed load shows the engine's words.
  emit view->loadFailed(QStringLiteral("net::ERR_CONNECTION_REFUSED"));
  EXPECT_EQ(screen->problem(), QStringLiteral("net::ERR_CONNECTION_REFUSED"));
}

// Each kind of screen has its own words for an unusable address. The first three read theirs from
// the configuration, which arrives later, so their checks wait; the plain web view gets its
// address in the constructor and has the problem at once.
TEST_F(WebScreens, AddressesThatAreMissingOrNotWebPagesAreNotLoaded) {
  configure({{"invite_url", ""}, {"tutorial_url", "file:///etc/passwd"}, {"customer_address", "javascript:alert(1)"}});
  auto* invite = open(new InviteScreen(router, scope, opener, clipboard));
  EXPECT_TRUE(waitFor([&] { return invite->problem() == QStringLiteral("邀请链接为空"); }));
  auto* tutorial = open(new TutorialScreen(router, scope, opener, clipboard));
  EXPECT_TRUE(waitFor([&] { return tutorial->problem() == QStringLiteral("教程链接为空"); }));
  auto* customer = open(new CustomerServiceScreen(router, scope, opener, clipboard));
  EXPECT_TRUE(waitFor([&] { return customer->problem() == QStringLiteral("客服链接为空"); }));
  auto* page = open(new WebViewScreen(QStringLiteral("用户协议"), QStringLiteral("quorvel://x"), router, scope, opener,
                                      clipboard));
  EXPECT_EQ(page->problem(), QStringLiteral("链接为空，稍后重试"));
  // The list covers all four screens: an unusable address is found before a view is made, not
  // merely before it loads.
  EXPECT_TRUE(views->views.isEmpty());

  // No engine: the page says it cannot be shown.
  views->available = false;
  // The address is a good one this time, so the different message comes from the missing engine.
  // this-> is needed because the local page hides the member.
  auto* none = open(new WebViewScreen(QStringLiteral("用户协议"), this->page + QStringLiteral("/pages/agreement"),
                                      router, scope, opener, clipboard));
  EXPECT_EQ(none->problem(), QStringLiteral("加载失败"));
}

// The configured address comes with uid=5, which has to be replaced by the id of the signed-in
// user while lang=zh stays. The configuration must be set before the screen opens, because the
// screen builds its address from it.
TEST_F(WebScreens, TheCustomerServicePageCarriesTheUserAndGetsOnlyWhatAChatNeeds) {
  std::shared_ptr<Auth> auth = scope.watch<Auth>();  // held, as the main screen holds it in the app
  runSync(auth->guestLogin());
  ASSERT_TRUE(loggedIn());
  const QString id = auth->value().user->id;
  configure({{"customer_address", (page + QStringLiteral("/pages/customer?uid=5&lang=zh")).toStdString()}});
  auto* screen = open(new CustomerServiceScreen(router, scope, opener, clipboard));
  ASSERT_TRUE(waitFor([&] { return views->last() && !views->last()->loaded.isEmpty(); }));
  RecordingView* view = views->last();
  EXPECT_EQ(view->loaded.first().toString().toStdString(), (page + QStringLiteral("/pages/customer?uid=") + id + QStringLiteral("&lang=zh")).toStdString());

  using P = WebView::Permission;
  const QUrl own(page);
  // Notifications are granted at once on the service's own origin. The kinds in the next line are
  // denied at once, so they give false and not nullopt, and another origin is denied even
  // notifications.
  EXPECT_EQ(view->ask(own, P::notifications), true);
  for (P denied : {P::camera, P::screenCapture, P::location, P::other}) EXPECT_EQ(view->ask(own, denied), false);
  EXPECT_EQ(view->ask(QUrl(QStringLiteral("https://example.org")), P::notifications), false);
  // The microphone after asking: refused, then allowed (and kept).
  EXPECT_EQ(view->ask(own, P::microphone), std::nullopt);
  auto* question = qobject_cast<MessageDialog*>(OverlayDialog::current(screen));
  ASSERT_NE(question, nullptr);
  click(question->button(1));
  // An empty optional equals neither true nor false, so this waits until an answer is really
  // given.
  EXPECT_TRUE(waitFor([&] { return *view->last == false; }));
  // A refusal is not remembered: the same request brings up a new question. After the user allows
  // it, the last request is answered at once.
  view->ask(own, P::microphone);
  question = qobject_cast<MessageDialog*>(OverlayDialog::current(screen));
  ASSERT_NE(question, nullptr);
  click(question->button(0));
  EXPECT_TRUE(waitFor([&] { return *view->last == true; }));
  EXPECT_EQ(view->ask(own, P::microphone), true);
}

// The address is known when the screen is built, so the view exists without a wait. The browser is
// tried first; as the opener refuses, the file's address goes to the clipboard and a notice says
// so.
TEST_F(WebScreens, ADownloadGoesToTheBrowserOrElseToTheClipboard) {
  const QUrl address(page + QStringLiteral("/pages/agreement"));
  auto* screen = open(new WebViewScreen(QStringLiteral("下载更新"), address.toString(), router, scope, opener, clipboard));
  RecordingView* view = views->last();
  ASSERT_NE(view, nullptr);
  const QUrl file(QStringLiteral("https://dl.example.org/quorvel-setup.exe"));
  emit view->downloadRequested(file);  // the browser refuses
  EXPECT_EQ(opener.asked, QList<QUrl>{file});
  EXPECT_EQ(clipboard.text(), file.toString());
  EXPECT_EQ(Notice::current(screen), QStringLiteral("下载地址已复制到剪贴板"));
}

// The configuration mixes filled, empty and blank values to show how each is treated: an empty
// contact is shown as a dash, a blank legal address opens a dialog in place of a page, and a site
// without a scheme gets https.
TEST_F(WebScreens, TheAboutScreenShowsContactsCopiesAndOpensTheLegalPages) {
  configure({{"customer_email", "help@quorvel.example"}, {"business_email", ""}, {"official_address", "quorvel.example"},
             {"agreement_url", (page + QStringLiteral("/pages/agreement")).toStdString()}, {"privacy_url", "  "}});
  // Unlike open(), this route builds a new screen for each visit from the title and url it is
  // passed.
  router.addRoute(QStringLiteral("/webview"), [this](const QVariantMap& args) -> QWidget* {
    return new WebViewScreen(args.value("title").toString(), args.value("url").toString(), router, scope, opener,
                             clipboard);
  });
  auto* about = open(new AboutScreen(router, scope, opener, clipboard));
  // The contacts come from the configuration, so nothing can be checked until the screen has left
  // its loading state.
  ASSERT_TRUE(waitFor([&] { return about->load()->state() == InlineState::State::content; }));
  const PackageInfo package = PackageInfo::current();  // empty in a test program: no version to show
  EXPECT_EQ(about->versionText(), package.version.isEmpty() ? QStringLiteral("版本：")
                                                            : QStringLiteral("版本：V%1 (%2)").arg(package.version,
                                                                                                   package.buildNumber));
  EXPECT_EQ(about->contactValue(0), QStringLiteral("help@quorvel.example"));
  EXPECT_EQ(about->contactValue(1), QStringLiteral("—"));
  click(about->copyButton(1));
  // The dash is only for display. Copying takes the configured value, which is empty here, and the
  // notice appears all the same.
  EXPECT_EQ(clipboard.text(), QString());
  EXPECT_EQ(Notice::current(about), QStringLiteral("已复制到剪贴板"));
  click(about->copyButton(0));
  EXPECT_EQ(clipboard.text(), QStringLiteral("help@quorvel.example"));
  click(about->siteLink());
  EXPECT_EQ(opener.asked, QList<QUrl>{QUrl(QStringLiteral("https://quorvel.example"))});

  click(about->viewButton(1));  // no privacy address
  auto* dialog = qobject_cast<MessageDialog*>(OverlayDialog::current(about));
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), QStringLiteral("隐私政策"));
  // The dialog is answered first, so that the next click on the screen is not made beneath it.
  click(dialog->button(0));
  click(about->viewButton(0));
  // Ends the test if the route was not taken, because the recording view read below would then not
  // be there.
  ASSERT_EQ(router.location(), QStringLiteral("/webview"));
  EXPECT_EQ(views->last()->loaded, QList<QUrl>{QUrl(page + QStringLiteral("/pages/agreement"))});
}

}  // namespace
