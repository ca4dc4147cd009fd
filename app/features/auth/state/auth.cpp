/*
 * Runs the account requests and publishes their outcome as an AuthState. The public calls build a
 * body and go through send, which turns exceptions into an Answer; shared helpers map that to a
 * message for the user, or to nothing on success. A sign-in stores the session, publishes the
 * state and then refreshes the user, in that order. A coroutine can outlive the object, so changes
 * to the state after a wait are guarded by a QPointer.
 */
#include "auth.h"

#include "app/core/network/api_client.h"
#include "app/core/network/session_store.h"
#include "app/features/auth/models/account_reader.h"
#include "app/features/auth/state/auth_requests.h"

#include "orv_singbox_plugin/core/utils/async.h"

#include <QPointer>

namespace quorvel {

namespace {

QString messageOr(const ApiResponse& response, const QString& fallback) {
  return response.msg.isEmpty() ? fallback : response.msg;
}

// Rounds down for times before 1970 as well: -1 ms falls in second -1, where plain division would
// give 0.
qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

Auth::Auth(AppScope& scope) : Auth(scope.get<ApiClient>(), scope.get<SessionStore>()) {}

Auth::Auth(ApiClient& api, SessionStore& session, Clock clock)
    : api_(&api), session_(&session), clock_(std::move(clock)) {
  // The session can be cleared from outside this class, and the state must follow. The comparison
  // avoids publishing an empty state over one that is already empty.
  QObject::connect(session_, &SessionStore::cleared, this, [this]() {
    if (!(value() == AuthState{})) setValue(AuthState{});
  });
  restoreStoredUser();
}

// A clock passed to the constructor replaces the system time here, and with it the sign-in times
// and expiry checks that build on this.
QDateTime Auth::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }
qint64 Auth::nowSeconds() const { return floorDiv(now().toMSecsSinceEpoch(), 1000); }

// Works on a copy and publishes it once, so a change to several fields arrives as one new state.
void Auth::update(const std::function<void(AuthState&)>& change) {
  AuthState next = value();
  change(next);
  setValue(std::move(next));
}

void Auth::startLoading() {
  update([](AuthState& s) {
    s.isLoading = true;
    s.errorMessage.reset();
  });
}

void Auth::stopLoading() {
  update([](AuthState& s) { s.isLoading = false; });
}

// A missing or unreadable record leaves the state as it is. Exceptions stop here because the
// constructor calls this, and a bad stored user must not keep the object from being built.
void Auth::restoreStoredUser() {
  try {
    std::optional<QString> stored = session_->storedUser();
    if (!stored) return;
    std::optional<User> user = User::fromJsonText(*stored);
    if (!user) return;
    update([&user](AuthState& s) { s.user = std::move(user); });
  } catch (...) {
  }
}

QCoro::Task<> Auth::hydrateFromLocal() {
  restoreStoredUser();
  co_return;
}

void Auth::clearError() {
  update([](AuthState& s) { s.errorMessage.reset(); });
}

std::optional<qint64> Auth::_asInt(const Json* value) { return asInt(value); }
std::optional<Json> Auth::_tryParseJsonMap(const QString& text) { return tryParseJsonMap(text); }
Vip Auth::_extractBestVip(const Json& user, qint64 nowSeconds) { return extractBestVip(user, nowSeconds); }

// Callers test answer.response to see whether the service replied at all; the error text is set
// only when an exception took its place. The body is used for a post and ignored for a get.
QCoro::Task<Auth::Answer> Auth::send(AuthRequest request, Json body) {
  ApiClient* api = api_;
  Answer answer;
  try {
    if (request.method == AuthRequest::Method::get) {
      ApiResponse response = co_await api->get(request.path);
      answer.response = std::move(response);
    } else {
      ApiResponse response = co_await api->post(request.path, std::move(body));
      answer.response = std::move(response);
    }
  } catch (...) {
    answer.error = QString::fromStdString(errorText(std::current_exception()));
  }
  co_return answer;
}

QCoro::Task<std::optional<QString>> Auth::login(QString account, QString password, AuthType type) {
  // The JSON library turns a list of pairs that each start with a text into an object, not an
  // array.
  Json body{{"account", toUtf8(account)}, {"pwd", toUtf8(password)}};
  std::optional<QString> result = co_await signIn(AuthRequest::loginPassword(), std::move(body), account, type);
  co_return result;
}

QCoro::Task<std::optional<QString>> Auth::loginWithVerification(QString account, QString code, AuthType type) {
  Json body{{"account", toUtf8(account)}, {"code", toUtf8(code)}};
  std::optional<QString> result = co_await signIn(AuthRequest::loginCode(), std::move(body), account, type);
  co_return result;
}

// Serves both kinds of sign-in, which differ only in request and body. On success isLoading stays
// set until finishSignIn publishes the new state; each failure path has to reset it itself.
QCoro::Task<std::optional<QString>> Auth::signIn(AuthRequest request, Json body, QString account, AuthType type) {
  QPointer<Auth> self(this);
  startLoading();
  Answer answer = co_await send(request, std::move(body));
  if (!answer.response) log_.debug(QStringLiteral("request failed: ") + answer.error);
  if (!self) {
    co_return answer.response && answer.response->succeeded() ? std::nullopt : std::optional<QString>(request.refused);
  }
  // request.raised is the message when no reply came. request.refused is for a rejection that
  // brought no words of its own.
  if (!answer.response) {
    stopLoading();
    co_return request.raised;
  }
  const ApiResponse& response = *answer.response;
  if (!response.succeeded()) {
    stopLoading();
    co_return messageOr(response, request.refused);
  }
  // A payload that holds no object is read as an empty one: the user then consists of the base
  // fields and there is no token.
  const Json object = responseObject(response).value_or(Json::object());
  User base;
  // The typed account stands in as the id and is replaced only when the reply carries an "id" or
  // "user_id".
  base.id = account;
  base.account = account;
  base.type = type;
  base.lastLogin = now();
  const User user = readUser(accountObject(object), std::move(base), nowSeconds(), UserKeys::signIn());
  co_await finishSignIn(user, textOf(object, "token"), false);
  co_return std::nullopt;
}

QCoro::Task<> Auth::finishSignIn(User user, std::optional<QString> token, bool guest) {
  QPointer<Auth> self(this);
  // The session (the token above all) is stored before the signed-in state is
  // published: the screens that follow it send signed requests at once.
  SessionStore* session = session_;
  bool stored = co_await session->saveSignIn(guest, token, user.toJsonText());
  // A failed write does not undo the sign-in; the user goes on in this run, with only a warning
  // logged.
  if (!stored) {
    Logger(QStringLiteral("Auth")).warning(guest ? QStringLiteral("could not store the session after guest sign-in")
                                                 : QStringLiteral("could not store the session after sign-in"));
  }
  if (!self) co_return;
  // Replaces the whole state, which also ends loading and drops an earlier error.
  setValue(AuthState{true, false, user, std::nullopt});
  // The returned message is dropped, since the sign-in stands even if the refresh fails.
  co_await refreshUserInfo();
}

QCoro::Task<> Auth::guestLogin() {
  QPointer<Auth> self(this);
  const AuthRequest request = AuthRequest::guest();
  startLoading();
  Answer answer = co_await send(request);
  if (!self) co_return;
  if (!answer.response) {
    log_.debug(QStringLiteral("网络请求失败: ") + answer.error);
    // This call returns no message, so a failure is reported through the state. Both fields change
    // in one update, and no published state shows loading ended without its error.
    update([&request](AuthState& s) {
      s.isLoading = false;
      s.errorMessage = request.raised;
    });
    co_return;
  }
  const ApiResponse& response = *answer.response;
  if (response.errorCode != 0) {  // only 0 counts here
    const QString message = messageOr(response, request.refused);
    update([&message](AuthState& s) {
      s.isLoading = false;
      s.errorMessage = message;
    });
    co_return;
  }
  const Json object = responseObject(response).value_or(Json::object());
  // One reading of the clock serves both the id and the sign-in time. At 1740787200000 ms the
  // provisional id is "guest_1740787200000", which an "id" in the reply replaces.
  const QDateTime at = now();
  User base;
  base.id = QStringLiteral("guest_") + QString::number(at.toMSecsSinceEpoch());
  base.account = QStringLiteral("guest");
  base.type = AuthType::phone;
  base.nickname = QStringLiteral("游客用户");
  base.lastLogin = at;
  // The guest keys leave out "user_id" and the membership. The refresh at the end of finishSignIn
  // reads with the full keys and can still add them.
  const User user = readUser(accountObject(object), std::move(base), nowSeconds(), UserKeys::guest());
  co_await finishSignIn(user, textOf(object, "token"), true);
}

QCoro::Task<std::optional<QString>> Auth::registerAccount(QString account, QString password, QString code,
                                                          AuthType type) {
  QPointer<Auth> self(this);
  const AuthRequest request = AuthRequest::signUp();
  startLoading();
  Json body = {{"account", toUtf8(account)}, {"pwd", toUtf8(password)}, {"code", toUtf8(code)}};
  Answer answer = co_await send(request, std::move(body));
  if (!self) co_return std::optional<QString>(request.refused);
  if (!answer.response) {
    stopLoading();
    co_return request.raised;
  }
  if (!answer.response->succeeded()) {
    stopLoading();
    co_return messageOr(*answer.response, request.refused);
  }
  // Signing up does not sign in by itself, so the same credentials go through login. Loading is
  // not stopped in between, which keeps the state busy across both requests. A message returned
  // from here can mean that the account exists but the sign-in failed.
  std::optional<QString> signedIn = co_await login(account, password, type);
  co_return signedIn;
}

// For requests that change neither the user nor the session: only the loading flag and an old
// error are touched. Loading ends before the outcome is examined, so every return below leaves it
// off.
QCoro::Task<std::optional<QString>> Auth::simpleCall(AuthRequest request, Json body) {
  QPointer<Auth> self(this);
  startLoading();
  Answer answer = co_await send(request, std::move(body));
  if (!answer.response) log_.debug(QStringLiteral("request failed: ") + answer.error);
  if (self) stopLoading();
  if (!answer.response) co_return request.raised;
  if (!answer.response->succeeded()) co_return messageOr(*answer.response, request.refused);
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Auth::sendVerificationCode(QString account) {
  Json body = {{"account", toUtf8(account)}};
  std::optional<QString> result = co_await simpleCall(AuthRequest::sendCode(), std::move(body));
  co_return result;
}

QCoro::Task<std::optional<QString>> Auth::resetPassword(QString account, QString code, QString newPassword) {
  Json body = {{"account", toUtf8(account)}, {"code", toUtf8(code)}, {"pwd", toUtf8(newPassword)}};
  std::optional<QString> result = co_await simpleCall(AuthRequest::resetPassword(), std::move(body));
  co_return result;
}

// Runs in the background of other calls: it touches neither isLoading nor errorMessage, and a
// failed request leaves the known user in place.
QCoro::Task<std::optional<QString>> Auth::refreshUserInfo() {
  QPointer<Auth> self(this);
  const AuthRequest request = AuthRequest::userInfo();
  Answer answer = co_await send(request);
  if (!answer.response) co_return request.raised;
  if (!answer.response->succeeded()) co_return messageOr(*answer.response, request.refused);
  if (!self) co_return std::nullopt;

  // The account object is "user" of the payload, or the payload itself.
  const Json object = responseObject(*answer.response).value_or(Json::object());
  // When "user" is present but is no object, accountObject gives an empty one, and the merge then
  // changes nothing.
  const Json u = member(object, "user") ? accountObject(object) : object;
  const std::optional<User>& current = value().user;
  User base;
  // Fields the reply leaves out keep their present values. Without a present user the account name
  // is taken from the reply here, because readUser does not read "account".
  if (current) {
    base = *current;
  } else {
    base.account = textOf(u, "account").value_or(QString());
  }
  const User merged = readUser(u, std::move(base), nowSeconds(), UserKeys::signIn());

  // Published before it is stored, unlike a sign-in: no new token is involved, so a failed write
  // affects only what a later start restores.
  update([&merged](AuthState& s) { s.user = merged; });
  SessionStore* session = session_;
  bool stored = co_await session->saveUser(merged.toJsonText());
  if (!stored) log_.warning(QStringLiteral("could not store the refreshed user"));
  co_return std::nullopt;
}

// The service is told first; whatever it answers (or when it cannot be
// reached), the session ends here: a user must always be able to sign out,
// and the token must not stay behind on the machine. The refusal, if any, is
// given back for a notice.
QCoro::Task<std::optional<QString>> Auth::logoutServer() {
  QPointer<Auth> self(this);
  const AuthRequest request = AuthRequest::signOut();
  update([](AuthState& s) { s.isLoading = true; });
  Answer answer = co_await send(request);
  std::optional<QString> refusal;
  if (!answer.response) {
    refusal = request.raised;
  } else if (!answer.response->succeeded()) {
    refusal = messageOr(*answer.response, request.refused);
  }
  if (refusal) log_.warning(QStringLiteral("the service did not confirm the sign-out; signed out here"), *refusal);
  SessionStore* session = session_;
  bool cleared = co_await session->clear();
  if (!cleared) log_.warning(QStringLiteral("could not clear every session key"));
  // The empty state also has isLoading off, so no separate stopLoading is needed.
  if (self) setValue(AuthState{});
  co_return refusal;
}

QCoro::Task<std::optional<QString>> Auth::revokeAccount() {
  std::optional<QString> result = co_await endSession(AuthRequest::revoke());
  co_return result;
}

// Differs from logoutServer in that a refusal or a missing reply returns before the session is
// cleared, which leaves the user signed in. The stored session and the published state are emptied
// only after the service has accepted.
QCoro::Task<std::optional<QString>> Auth::endSession(AuthRequest request) {
  QPointer<Auth> self(this);
  update([](AuthState& s) { s.isLoading = true; });
  Answer answer = co_await send(request);
  // Comes before the checks because both failure paths return without touching the state again.
  if (self) stopLoading();
  if (!answer.response) co_return request.raised;
  if (!answer.response->succeeded()) co_return messageOr(*answer.response, request.refused);
  SessionStore* session = session_;
  bool cleared = co_await session->clear();
  if (!cleared) log_.warning(QStringLiteral("could not clear every session key"));
  if (self) setValue(AuthState{});
  co_return std::nullopt;
}

}  // namespace quorvel
