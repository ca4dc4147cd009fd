#pragma once
// A signed-in-capable test world: quorvel-service on loopback, a fresh
// preference file, an in-memory credential store, the ApiClient and the
// SessionStore over them, and a fixed clock.

#include "app/core/network/api_client.h"
#include "app/core/network/session_store.h"
#include "app/features/auth/state/auth.h"
#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "platform/credential_store/memory_credential_store.h"
#include "support/reference_service_process.h"
#include "support/test_support.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QUrlQuery>

#include <gtest/gtest.h>

#include <set>

namespace quorvel::test {

// Every password, token and code the auth suites use; none may reach app.log.
inline std::set<QString>& usedSecrets() {
  static std::set<QString> secrets;
  return secrets;
}

class ServiceProcess : public ReferenceServiceProcess {
 public:
  explicit ServiceProcess(const QStringList& extraArguments = {})
      : ReferenceServiceProcess(QStringLiteral(QUORVEL_SERVICE_BINARY), QStringLiteral(QUORVEL_DEMO_SETTINGS),
                                extraArguments) {}
  void fault(const QString& path, Json spec) {
    spec["path"] = toUtf8(path);
    admin("POST", QStringLiteral("/__admin/fault"), spec);
  }
  void clearFaults() { admin("DELETE", QStringLiteral("/__admin/fault")); }
  void knowToken(const QString& token) { admin("POST", QStringLiteral("/__admin/tokens"), {{"token", toUtf8(token)}}); }
  QString lastCode(const QString& account) {
    Json answer = admin("GET", QStringLiteral("/__admin/code?account=") + QString::fromLatin1(QUrl::toPercentEncoding(account)));
    return answer.is_object() && answer["code"].is_string() ? fromUtf8(answer["code"].get<std::string>()) : QString();
  }
};

struct AuthWorld : ::testing::Test {
  TempDir dir;
  ServiceProcess service;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("preferences.json")));
  MemoryCredentialStore credentials;
  std::shared_ptr<SessionStore> session = std::make_shared<SessionStore>(store.get(), &credentials);
  AppScope scope;
  QDateTime now = QDateTime::currentDateTime();

  void SetUp() override {
    ASSERT_TRUE(service.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
    UnauthorizedInterceptor::resetForTesting();
    scope.override(session);
    useService(service.baseUrl());
  }

  // Points the ApiClient at a service (the fixture's, or another one).
  void useService(const QString& baseUrl) { setUpClient(api(), baseUrl, Device()); }

  // The device a client says it is, in the headers of every request.
  struct Device {
    QString id = QStringLiteral("fx_auth_1");
    QString name = QStringLiteral("测试电脑");
    QString platform = QStringLiteral("windows");
  };
  static void setUpClient(ApiClient& client, const QString& baseUrl, const Device& device) {
    DeploymentSettings settings = DeploymentSettings::load(QStringLiteral(QUORVEL_DEMO_SETTINGS)).value();
    PublicParams params;
    params.values = {{QStringLiteral("app_key"), settings.appKey},
                     {QStringLiteral("platform"), device.platform},
                     {QStringLiteral("device_id"), device.id},
                     {QStringLiteral("device_name"), device.name}};
    params.adChannel = []() { return std::optional<QString>(QStringLiteral("guanwang")); };
    client.setup(std::make_shared<CryptoUtil>(settings.responseKey, settings.responseIv), params, baseUrl,
                 settings.signingSecret);
  }

  ApiClient& api() { return scope.get<ApiClient>(); }
  std::shared_ptr<Auth> makeAuth() {
    return std::make_shared<Auth>(api(), *session, [this]() { return now; });
  }
  std::optional<PreferenceValue> pref(const char* key) const { return store->get(QString::fromLatin1(key)); }
  std::optional<QString> storedToken() const {
    auto it = credentials.entries.find(QStringLiteral("auth_token"));
    return it == credentials.entries.end() ? std::nullopt : std::optional<QString>(it->second);
  }
  std::optional<User> storedUser() const {
    auto text = pref("auth_user");
    return text ? User::fromJsonText(std::get<QString>(*text)) : std::nullopt;
  }

  // Signs up (code, then register, which signs in) through the service.
  void signUp(Auth& auth, const QString& account, const QString& password, AuthType type = AuthType::phone) {
    usedSecrets().insert(password);
    ASSERT_EQ(runSync(auth.sendVerificationCode(account)), std::nullopt);
    const QString code = service.lastCode(account);
    ASSERT_EQ(code.size(), 6);
    usedSecrets().insert(code);
    ASSERT_EQ(runSync(auth.registerAccount(account, password, code, type)), std::nullopt);
    if (auto token = storedToken()) usedSecrets().insert(*token);
  }
};

}  // namespace quorvel::test
