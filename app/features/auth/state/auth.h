#pragma once
// Auth: the session state holder. Publishes AuthState; every operation is a
// coroutine on the UI loop that never raises.
//
//   auto auth = scope.watch<Auth>();          // auto-disposed; a new one starts
//                                             // again from the stored user
//   std::optional<QString> failure = co_await auth->login(account, pwd, AuthType::phone);
//   if (failure) showNotice(*failure);        // nothing: signed in
//
// Operations giving std::optional<QString> give nothing on success and the
// text to show on failure. guestLogin() puts its failure into
// AuthState::errorMessage instead. Sign-in, refresh, sign-out and deletion
// write the session through SessionStore (the token into the OS credential
// store). When SessionStore clears the session (a 401 reply), the holder
// returns to the signed-out state.

#include "app/features/auth/models/auth_state.h"
#include "app/features/auth/models/vip.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/json_lenient.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class ApiClient;
struct ApiResponse;
class SessionStore;

class Auth : public StateHolder<AuthState> {
 public:
  using Clock = std::function<QDateTime()>;

  explicit Auth(AppScope& scope);
  Auth(ApiClient& api, SessionStore& session, Clock clock = {});

  QCoro::Task<std::optional<QString>> login(QString account, QString password, AuthType type);
  QCoro::Task<std::optional<QString>> loginWithVerification(QString account, QString code, AuthType type);
  QCoro::Task<> guestLogin();
  // Signs up, then signs in with the same account and password.
  QCoro::Task<std::optional<QString>> registerAccount(QString account, QString password, QString code,
                                                      AuthType type);
  QCoro::Task<std::optional<QString>> sendVerificationCode(QString account);
  QCoro::Task<std::optional<QString>> resetPassword(QString account, QString code, QString newPassword);
  QCoro::Task<std::optional<QString>> refreshUserInfo();
  // Reads the stored user again (the holder also does this when it starts).
  QCoro::Task<> hydrateFromLocal();
  QCoro::Task<std::optional<QString>> logoutServer();
  QCoro::Task<std::optional<QString>> revokeAccount();
  void clearError();

  // Lenient readers of the service's account objects.
  // An integer, or a text holding a decimal integer; else nothing.
  static std::optional<qint64> _asInt(const Json* value);
  // A non-empty text that decodes to a JSON object; else nothing.
  static std::optional<Json> _tryParseJsonMap(const QString& text);
  // The best VIP entry of U["info"]: the highest active level, else the
  // highest level at all (first in list order among equals).
  static Vip _extractBestVip(const Json& user, qint64 nowSeconds);

 private:
  struct SignIn {
    QString path;
    Json body;
    QString account;
    AuthType type;
    QString refused;  // the fallback when the service refuses with no message
    QString raised;   // the text when the request raised
  };
  QCoro::Task<std::optional<QString>> signIn(SignIn request);
  QCoro::Task<std::optional<QString>> simpleCall(QString path, Json body, QString refused, QString raised);
  // Marks the state loading (clearing the error) and posts; nothing when the
  // request raised.
  QCoro::Task<std::optional<ApiResponse>> postLoading(QString path, Json body);
  QCoro::Task<std::optional<QString>> endSession(bool revoke);
  void restoreStoredUser();
  void update(const std::function<void(AuthState&)>& change);
  QDateTime now() const;
  qint64 nowSeconds() const;

  ApiClient* api_;
  SessionStore* session_;
  Clock clock_;
  Logger log_{QStringLiteral("Auth")};
};

}  // namespace quorvel
