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

#include "app/core/network/api_response.h"
#include "app/features/auth/models/auth_state.h"
#include "app/features/auth/models/vip.h"
#include "app/features/auth/state/auth_requests.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/json_lenient.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class ApiClient;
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

  // Lenient readers of the service's account objects (models/account_reader.h).
  // An integer, or a text holding a decimal integer; else nothing.
  static std::optional<qint64> _asInt(const Json* value);
  // A non-empty text that decodes to a JSON object; else nothing.
  static std::optional<Json> _tryParseJsonMap(const QString& text);
  // The best VIP entry of U["info"]: the highest active level, else the
  // highest level at all (first in list order among equals).
  static Vip _extractBestVip(const Json& user, qint64 nowSeconds);

 private:
  // A reply, or the error of a request that could not be made.
  struct Answer {
    std::optional<ApiResponse> response;
    QString error;
  };
  QCoro::Task<Answer> send(AuthRequest request, Json body = Json::object());
  QCoro::Task<std::optional<QString>> signIn(AuthRequest request, Json body, QString account, AuthType type);
  // Publishes the signed-in state, stores the session, then refreshes the user.
  QCoro::Task<> finishSignIn(User user, std::optional<QString> token, bool guest);
  // Loading on (the error cleared), the call, loading off.
  QCoro::Task<std::optional<QString>> simpleCall(AuthRequest request, Json body);
  QCoro::Task<std::optional<QString>> endSession(AuthRequest request);
  void startLoading();
  void stopLoading();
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
