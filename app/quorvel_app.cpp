/*
 * Builds the route table and the redirect that guards it, then mounts the router's view in the
 * window. The constructor sets up the factories, the routes, the redirect and the 401 handling;
 * start() comes after it and makes the first navigation. The redirect takes its two inputs from
 * the preference store through flag(), so a step that changes one of them has to store it before
 * it navigates. The route builders capture this object and fetch services from the shared scope
 * when they run.
 */
#include "quorvel_app.h"

#include "app/core/network/api_client.h"
#include "app/features/account/views/account_deletion_screen.h"
#include "app/features/account/views/bind_account_screen.h"
#include "app/core/window/window_notifier.h"
#include "app/features/auth/state/auth.h"
#include "app/features/auth/views/login_screen.h"
#include "app/features/auth/views/forgot_password_screen.h"
#include "app/features/auth/views/register_screen.h"
#include "app/features/devices/views/device_management_screen.h"
#include "app/features/feedback/views/feedback_history_screen.h"
#include "app/features/feedback/views/feedback_screen.h"
#include "app/features/home/state/vpn_connection_provider.h"
#include "app/features/home/views/connection_optimization_screen.h"
#include "app/features/home/views/home_screen.h"
#include "app/features/nodes/views/node_selection_screen.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/url_opener.h"
#include "app/features/main/views/main_screen.h"
#include "app/features/notifications/views/notifications_screen.h"
#include "app/features/onboarding/views/onboarding_screen.h"
#include "app/features/orders/views/orders_screen.h"
#include "app/features/profile/state/free_vip_expiry_guard.h"
#include "app/features/profile/views/profile_screen.h"
#include "app/features/subscription/views/subscription_screen.h"
#include "app/core/web/engine_web_views.h"
#include "app/features/web/views/about_screen.h"
#include "app/features/web/views/web_screens.h"
#include "platform/desktop/app_activation.h"
#include "platform/desktop/image_picker.h"
#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"

#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace quorvel {

// The scope is kept by reference and must outlive this object. Most lambdas registered here and in
// registerRoutes() capture `this` unguarded, so neither the router nor the scope may call them
// once the object is gone.
QuorvelApp::QuorvelApp(AppScope& scope) : scope_(scope) {
  // The web engine is opened by the first web screen, never at start.
  scope_.overrideFactory<WebViews>([](AppScope&) { return std::make_shared<EngineWebViews>(); });
  // The connect flow shows its notices and dialogs over the router's topmost screen.
  scope_.overrideFactory<VpnConnectionProvider>([this](AppScope& s) {
    return std::make_shared<VpnConnectionProvider>(s, std::make_shared<ScreenPrompts>(router_));
  });
  registerRoutes();
  // Both flags are read again each time the router asks, so a sign-in or sign-out counts from the
  // next navigation without the router being told.
  router_.setRedirect([this](const QString& location) {
    return redirectFor(location, flag("onboarding_completed"), flag("auth_logged_in"));
  });
  // A 401 reply signs out and asks for "/login" through the router.
  QPointer<QuorvelApp> self(this);
  // The API client is not owned here and may still hold this callback after the object is
  // destroyed. The guarded pointer is then null and a late reply navigates nowhere.
  scope_.get<ApiClient>().setNavigator([self](const QString& location) {
    if (self) self->router_.go(location);
  });
}

// Only a stored boolean true counts. A missing key, a value of another type (even the integer 1)
// and a store that throws all give false, so a failed read leads to the onboarding or sign-in page
// and never past them.
bool QuorvelApp::flag(const char* key) const {
  try {
    auto value = scope_.get<PreferenceStoreHandle>().store().get(QLatin1String(key));
    if (value) {
      if (const bool* b = std::get_if<bool>(&*value)) return *b;
    }
  } catch (const std::exception&) {
  }
  return false;
}

// Checks onboarding first, then sign-in, then the pages a signed-in user has finished with. Each
// target is accepted under the same flags, so redirects cannot loop: with both flags false "/home"
// gives "/onboarding", and "/onboarding" gives nothing.
std::optional<QString> QuorvelApp::redirectFor(const QString& location, bool onboardingCompleted, bool loggedIn) {
  // Only the path is compared, so "/login?from=x" is treated as "/login".
  const QString path = QUrl(location).path();
  if (!onboardingCompleted) {
    if (path != QStringLiteral("/onboarding")) return QStringLiteral("/onboarding");
    return std::nullopt;
  }
  // The pages open to a signed-out user. "/onboarding" is not among them, so going back there
  // after finishing it leads to "/login".
  static const QStringList signIn = {QStringLiteral("/login"), QStringLiteral("/register"),
                                     QStringLiteral("/forgot-password")};
  if (!loggedIn) {
    if (!signIn.contains(path)) return QStringLiteral("/login");
    return std::nullopt;
  }
  // "/forgot-password" is missing from this test, so a signed-in user can stay on that page.
  if (path == QStringLiteral("/login") || path == QStringLiteral("/register") || path == QStringLiteral("/onboarding")) {
    return QStringLiteral("/home");
  }
  return std::nullopt;
}

// Each entry pairs a path with a lambda that makes its screen, so services are looked up when the
// lambda runs, not when the table is filled. The redirect's targets, "/onboarding", "/login" and
// "/home", must keep their entries.
void QuorvelApp::registerRoutes() {
  router_.addRoute(QStringLiteral("/onboarding"), [this](const QVariantMap&) -> QWidget* {
    return new OnboardingScreen([this] {
      // The flag is stored before navigating, so the redirect lets "/login" through.
      auto finish = [](AppScope& scope, Router& router) -> QCoro::Task<> {
        // The scope and the router come in as parameters because a coroutine keeps those in its
        // frame; captures would stay in the closure, which is gone once the callback returns with
        // the write still pending. If the write throws, the navigation is not reached.
        co_await scope.get<PreferenceStoreHandle>().store().set(QStringLiteral("onboarding_completed"), true);
        router.go(QStringLiteral("/login"));
      };
      runDetached(finish(scope_, router_));
    });
  });
  router_.addRoute(QStringLiteral("/login"), [this](const QVariantMap&) -> QWidget* {
    return new LoginScreen(router_, scope_.watch<Auth>());
  });
  router_.addRoute(QStringLiteral("/register"), [this](const QVariantMap&) -> QWidget* {
    return new RegisterScreen(router_, scope_.watch<Auth>());
  });
  router_.addRoute(QStringLiteral("/forgot-password"), [this](const QVariantMap&) -> QWidget* {
    return new ForgotPasswordScreen(router_, scope_.watch<Auth>());
  });
  // The three tab paths share one builder. Each tab is handed over as a function that makes its
  // screen, not as a finished widget, which leaves the moment of creation to MainScreen.
  router_.addShellRoute({QStringLiteral("/home"), QStringLiteral("/subscription"), QStringLiteral("/profile")},
                        [this]() -> QWidget* {
                          MainScreen::Tabs tabs;
                          tabs.home = [this]() -> QWidget* {
                            return new HomeScreen(router_, scope_, scope_.get<DesktopUrlOpener>(),
                                                  scope_.get<SystemClipboard>());
                          };
                          tabs.subscription = [this]() -> QWidget* {
                            return new SubscriptionScreen(
                                router_, scope_,
                                SubscriptionScreen::Desktop{scope_.get<DesktopUrlOpener>(), scope_.get<SystemClipboard>(),
                                                            scope_.get<SystemAppActivation>()});
                          };
                          tabs.profile = [this]() -> QWidget* {
                            return new ProfileScreen(router_, scope_, scope_.get<DesktopUrlOpener>(),
                                                     scope_.get<SystemClipboard>());
                          };
                          // A free VIP that runs out ends the connection on every tab.
                          scope_.get<FreeVipExpiryGuard>();
                          // The guard fetched above is neither kept nor passed on; the fetch
                          // itself is the point, so that call must stay although its result is
                          // dropped.
                          return new MainScreen(router_, tabs);
                        });
  router_.addRoute(QStringLiteral("/nodes"), [this](const QVariantMap&) -> QWidget* {
    return new NodeSelectionScreen(router_, scope_);
  });
  router_.addRoute(QStringLiteral("/notifications"), [this](const QVariantMap&) -> QWidget* {
    return new NotificationsScreen(router_, scope_);
  });
  router_.addRoute(QStringLiteral("/feedback"), [this](const QVariantMap&) -> QWidget* {
    return new FeedbackScreen(router_, scope_, scope_.get<DialogImagePicker>());
  });
  router_.addRoute(QStringLiteral("/feedback-history"), [this](const QVariantMap&) -> QWidget* {
    return new FeedbackHistoryScreen(router_, scope_);
  });
  router_.addRoute(QStringLiteral("/device-management"), [this](const QVariantMap&) -> QWidget* {
    return new DeviceManagementScreen(router_, scope_);
  });
  router_.addRoute(QStringLiteral("/orders"), [this](const QVariantMap&) -> QWidget* {
    return new OrdersScreen(router_, scope_, scope_.get<SystemClipboard>());
  });
  router_.addRoute(QStringLiteral("/connection-optimization"), [this](const QVariantMap&) -> QWidget* {
    return new ConnectionOptimizationScreen(router_);
  });
  router_.addRoute(QStringLiteral("/bind-account"), [this](const QVariantMap&) -> QWidget* {
    return new BindAccountScreen(router_, scope_.watch<Auth>(), scope_.get<ApiClient>());
  });
  router_.addRoute(QStringLiteral("/account-deletion"), [this](const QVariantMap&) -> QWidget* {
    return new AccountDeletionScreen(router_, scope_);
  });
  // The service's pages in the embedded web view, and the about screen.
  router_.addRoute(QStringLiteral("/invite"), [this](const QVariantMap&) -> QWidget* {
    return new InviteScreen(router_, scope_, scope_.get<DesktopUrlOpener>(), scope_.get<SystemClipboard>());
  });
  router_.addRoute(QStringLiteral("/customer-service"), [this](const QVariantMap&) -> QWidget* {
    return new CustomerServiceScreen(router_, scope_, scope_.get<DesktopUrlOpener>(), scope_.get<SystemClipboard>());
  });
  router_.addRoute(QStringLiteral("/tutorial"), [this](const QVariantMap&) -> QWidget* {
    return new TutorialScreen(router_, scope_, scope_.get<DesktopUrlOpener>(), scope_.get<SystemClipboard>());
  });
  // The only route here that reads its arguments. A missing "title" or "url" becomes an empty
  // string, and WebViewScreen answers an empty address with its own message.
  router_.addRoute(QStringLiteral("/webview"), [this](const QVariantMap& args) -> QWidget* {
    return new WebViewScreen(args.value(QStringLiteral("title")).toString(), args.value(QStringLiteral("url")).toString(),
                             router_, scope_, scope_.get<DesktopUrlOpener>(), scope_.get<SystemClipboard>());
  });
  router_.addRoute(QStringLiteral("/about"), [this](const QVariantMap&) -> QWidget* {
    return new AboutScreen(router_, scope_, scope_.get<DesktopUrlOpener>(), scope_.get<SystemClipboard>());
  });
}

// Can be called again: the parent check mounts the view once, and later calls only navigate.
// Without a window the view stays unmounted, but the navigation still takes place.
void QuorvelApp::start(const QString& initialLocation) {
  QWidget* window = scope_.get<WindowNotifier>().window();
  if (window && !router_.view()->parentWidget()) {
    // Passing the window installs the layout on it, so addWidget() also makes the window the
    // view's parent, which the check above relies on. The window must not have a layout yet, as Qt
    // does not install a second one.
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(router_.view());
  }
  // "/" is not in the route table, so it is turned into "/onboarding" and the redirect does the
  // rest: with both flags set the user lands on "/home", with only onboarding done on "/login".
  router_.go(initialLocation == QStringLiteral("/") ? QStringLiteral("/onboarding") : initialLocation);
}

}  // namespace quorvel
