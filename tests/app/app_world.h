#pragma once
// The app as main() builds it, minus the core service, for tests that drive
// its screens through their widgets: preferences in a fresh folder, the API
// client pointed at a fresh quorvel-service, the window and QuorvelApp with
// its router; and the helpers that tap, type and wait like a person.

#include "app/core/device/device_info.h"
#include "app/core/network/api_interceptors.h"
#include "app/core/network/api_setup.h"
#include "app/core/window/window_notifier.h"
#include "app/features/main/views/main_screen.h"
#include "app/quorvel_app.h"
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"
#include "app/features/auth/service_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <map>

namespace quorvel::test {


inline constexpr int kServiceWaitMs = 10000;

inline bool waitFor(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, kServiceWaitMs); }

// The visible button of `root` reading `text`.
inline QAbstractButton* button(QWidget* root, const QString& text) {
  if (!root) return nullptr;
  for (auto* b : root->findChildren<QAbstractButton*>()) {
    if (b->text() == text && b->isVisibleTo(root)) return b;
  }
  return nullptr;
}

// The visible input of `root` with the hint `hint`.
inline QLineEdit* input(QWidget* root, const QString& hint) {
  if (!root) return nullptr;
  for (auto* e : root->findChildren<QLineEdit*>()) {
    if (e->placeholderText() == hint && e->isVisibleTo(root)) return e;
  }
  return nullptr;
}

inline void click(QAbstractButton* b) {
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->isEnabled()) << b->text().toStdString();
  QTest::mouseClick(b, Qt::LeftButton);
}

// Taps the visible button of `root` reading `text`.
inline void click(QWidget* root, const QString& text) {
  QAbstractButton* b = button(root, text);
  ASSERT_NE(b, nullptr) << "no button " << text.toStdString();
  click(b);
}

inline void type(QLineEdit* edit, const QString& text) {
  ASSERT_NE(edit, nullptr) << text.toStdString();
  QTest::keyClicks(edit, text);
}

// The app (see the top of this file); a test starts it with start().
struct AppWorld : ::testing::Test {
  test::LogCapture log;
  test::TempDir dir;
  test::ServiceProcess service;
  MemoryCredentialStore credentials;
  AppScope scope{ScopeSettings{QStringLiteral("prod"), QStringLiteral("prod")}};

  void SetUp() override {
    ASSERT_TRUE(service.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
    UnauthorizedInterceptor::resetForTesting();
    scope.override(std::make_shared<AppDirectoriesHolder>(dir.path()));
    DeploymentSettings settings = DeploymentSettings::load(QStringLiteral(QUORVEL_DEMO_SETTINGS)).value();
    settings.serviceBaseUrl = service.baseUrl();
    settings.storageUploadUrl = service.baseUrl() + QStringLiteral("/upload");  // the service stands in for it
    scope.override(std::make_shared<DeploymentSettings>(std::move(settings)));
    test::runSync(scope.get<PreferenceStoreHandle>().ready());
    scope.override(std::make_shared<SessionStore>(&prefs(), &credentials));
    test::runSync(scope.get<DeviceInfo>().ensureInitialized());
    configureApiClient(scope);
    test::runSync(scope.get<WindowNotifier>().build());
  }

  PreferenceStore& prefs() { return scope.get<PreferenceStoreHandle>().store(); }
  Router& router() { return scope.get<QuorvelApp>().router(); }
  QWidget* top() { return router().topmost(); }
  bool loggedIn() { return prefs().get(QStringLiteral("auth_logged_in")) == std::optional<PreferenceValue>(true); }

  void start(bool onboarded) {
    if (onboarded) ASSERT_TRUE(test::runSync(prefs().set(QStringLiteral("onboarding_completed"), true)));
    scope.get<QuorvelApp>().start();
    ASSERT_TRUE(waitFor([this] { return scope.get<WindowNotifier>().window()->isVisible(); }));
  }

  // An account that exists on the service, signed out again.
  void existingAccount(const QString& account, const QString& password, AuthType kind) {
    std::shared_ptr<Auth> auth = scope.watch<Auth>();
    ASSERT_EQ(test::runSync(auth->sendVerificationCode(account)), std::nullopt);
    const QString code = service.lastCode(account);
    ASSERT_EQ(test::runSync(auth->registerAccount(account, password, code, kind)), std::nullopt);
    ASSERT_EQ(test::runSync(auth->logoutServer()), std::nullopt);
    ASSERT_FALSE(loggedIn());
  }

  // Taps "获取" under `root` and gives the code the service sent to `account`.
  QString requestCode(QWidget* root, const QString& account) {
    QAbstractButton* send = button(root, QStringLiteral("获取"));
    if (!send) return {};
    QTest::mouseClick(send, Qt::LeftButton);
    if (!waitFor([send] { return send->text() == QStringLiteral("60s"); })) return {};
    return service.lastCode(account);
  }

  int requestsTo(const char* path) {
    int count = 0;
    for (const auto& r : service.admin("GET", QStringLiteral("/__admin/requests"))) {
      if (r.value("path", std::string()) == path) ++count;
    }
    return count;
  }

  bool landedOnHome() {
    return waitFor([this] { return router().location() == QStringLiteral("/home"); }) &&
           qobject_cast<MainScreen*>(top()) != nullptr && waitFor([this] { return loggedIn(); });
  }

  // The app's background work (requests in flight, the session writes that
  // follow a sign-in) ends before the world goes away: a round in which no
  // request is in flight and a write queued behind all others finds the
  // stored values unchanged.
  void TearDown() override {
    auto inFlight = [this] {
      int open = 0;
      for (const QString& line : log.lines()) {
        if (line.contains(QStringLiteral("[ApiClient] --> "))) ++open;
        if (line.contains(QStringLiteral("[ApiClient] <-- "))) --open;
      }
      return open > 0;
    };
    for (int round = 0; round < 50; ++round) {
      waitFor([&] { return !inFlight(); });
      const auto before = stored();
      test::runSync(prefs().set(QStringLiteral("settle_round"), qint64(round)));
      QTest::qWait(20);
      if (!inFlight() && stored() == before) return;
    }
    ADD_FAILURE() << "the app did not settle";
  }

  std::map<QString, PreferenceValue> stored() {
    std::map<QString, PreferenceValue> values;
    for (const QString& key : prefs().keys()) {
      if (key == QLatin1String("settle_round")) continue;
      if (auto v = prefs().get(key)) values.emplace(key, *v);
    }
    return values;
  }
};

}  // namespace quorvel::test
