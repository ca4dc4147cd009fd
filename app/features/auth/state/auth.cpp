#include "auth.h"

#include "app/core/network/api_client.h"
#include "app/core/network/session_store.h"

#include "orv_singbox_plugin/core/utils/async.h"

#include <QPointer>

#include <cmath>

namespace quorvel {

namespace {

QString messageOr(const ApiResponse& response, const QString& fallback) {
  return response.msg.isEmpty() ? fallback : response.msg;
}

std::optional<QString> textOf(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return std::nullopt;
  return textForm(*value);
}

qint64 floorDiv(qint64 a, qint64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Seconds since the epoch of an entry's "expire_at", when it has one.
std::optional<qint64> expirySeconds(const Json& entry) {
  const Json* value = member(entry, "expire_at");
  if (!value) return std::nullopt;
  if (std::optional<qint64> stamp = coerceInt(*value)) {
    qint64 seconds = *stamp;
    if (seconds > 1000000000000LL) seconds /= 1000;
    return seconds;
  }
  if (!value->is_string()) return std::nullopt;
  QString text = fromUtf8(value->get_ref<const std::string&>());
  text.replace(QLatin1Char(' '), QLatin1Char('T'));
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) return std::nullopt;
  return floorDiv(parsed.toMSecsSinceEpoch(), 1000);
}

bool isForever(const Json& entry) {
  const Json* value = member(entry, "is_forever");
  if (!value) return false;
  if (value->is_number() && value->get<double>() == 1.0) return true;
  return textForm(*value) == QLatin1String("1");
}

// The response's payload as an object: "data" itself, or a text holding one.
std::optional<Json> responseObject(const ApiResponse& response) {
  if (!response.data) return std::nullopt;
  if (response.data->is_object()) return *response.data;
  if (response.data->is_string()) return Auth::_tryParseJsonMap(fromUtf8(response.data->get_ref<const std::string&>()));
  return std::nullopt;
}

}  // namespace

Auth::Auth(AppScope& scope) : Auth(scope.get<ApiClient>(), scope.get<SessionStore>()) {}

Auth::Auth(ApiClient& api, SessionStore& session, Clock clock)
    : api_(&api), session_(&session), clock_(std::move(clock)) {
  QObject::connect(session_, &SessionStore::cleared, this, [this]() {
    if (!(value() == AuthState{})) setValue(AuthState{});
  });
  restoreStoredUser();
}

QDateTime Auth::now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }
qint64 Auth::nowSeconds() const { return floorDiv(now().toMSecsSinceEpoch(), 1000); }

void Auth::update(const std::function<void(AuthState&)>& change) {
  AuthState next = value();
  change(next);
  setValue(std::move(next));
}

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

std::optional<qint64> Auth::_asInt(const Json* value) {
  if (!value) return std::nullopt;
  return coerceInt(*value);
}

std::optional<Json> Auth::_tryParseJsonMap(const QString& text) {
  if (text.isEmpty()) return std::nullopt;
  std::optional<Json> parsed = parseJsonText(toUtf8(text));
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return parsed;
}

Vip Auth::_extractBestVip(const Json& user, qint64 nowSeconds) {
  const Json* info = member(user, "info");
  if (!info || !info->is_array()) return {};
  struct Best {
    qint64 level;
    std::optional<QString> expireAt;
  };
  std::optional<Best> best;
  std::optional<Best> bestActive;
  for (const Json& entry : *info) {
    if (!entry.is_object()) continue;
    std::optional<qint64> level = _asInt(member(entry, "vip_level"));
    if (!level || *level < 0) continue;
    std::optional<QString> expireAt;
    bool active = false;
    if (isForever(entry)) {
      expireAt = QStringLiteral("forever");
      active = true;
    } else if (std::optional<qint64> seconds = expirySeconds(entry)) {
      active = *seconds > nowSeconds;
      expireAt = localIsoText(QDateTime::fromSecsSinceEpoch(*seconds));
    }
    if (!best || *level > best->level) best = Best{*level, expireAt};
    if (active && (!bestActive || *level > bestActive->level)) bestActive = Best{*level, expireAt};
  }
  if (bestActive) return Vip{bestActive->level, bestActive->expireAt};
  if (best) return Vip{best->level, best->expireAt};
  return {};
}

QCoro::Task<std::optional<QString>> Auth::login(QString account, QString password, AuthType type) {
  SignIn request{QStringLiteral("/api/login_pwd"), Json{{"account", toUtf8(account)}, {"pwd", toUtf8(password)}},
                 account, type, QStringLiteral("登录失败，请检查账号密码"), QStringLiteral("登录失败，请稍后重试")};
  std::optional<QString> result = co_await signIn(std::move(request));
  co_return result;
}

QCoro::Task<std::optional<QString>> Auth::loginWithVerification(QString account, QString code, AuthType type) {
  SignIn request{QStringLiteral("/api/login_code"), Json{{"account", toUtf8(account)}, {"code", toUtf8(code)}},
                 account, type, QStringLiteral("验证码登录失败"), QStringLiteral("验证码登录失败，请稍后重试")};
  std::optional<QString> result = co_await signIn(std::move(request));
  co_return result;
}

QCoro::Task<std::optional<ApiResponse>> Auth::postLoading(QString path, Json body) {
  update([](AuthState& s) {
    s.isLoading = true;
    s.errorMessage.reset();
  });
  ApiClient* api = api_;
  std::optional<ApiResponse> answered;
  try {
    ApiResponse response = co_await api->post(path, body);
    answered = std::move(response);
  } catch (...) {
    log_.debug(QStringLiteral("request failed: ") + QString::fromStdString(errorText(std::current_exception())));
  }
  co_return answered;
}

QCoro::Task<std::optional<QString>> Auth::signIn(SignIn request) {
  QPointer<Auth> self(this);
  std::optional<ApiResponse> answered = co_await postLoading(request.path, request.body);
  if (!self) co_return answered && answered->succeeded() ? std::nullopt : std::optional<QString>(request.refused);
  if (!answered) {
    update([](AuthState& s) { s.isLoading = false; });
    co_return request.raised;
  }
  const ApiResponse& response = *answered;
  if (!response.succeeded()) {
    update([](AuthState& s) { s.isLoading = false; });
    co_return messageOr(response, request.refused);
  }

  const Json object = responseObject(response).value_or(Json::object());
  const Json* userValue = member(object, "user");
  const Json u = userValue && userValue->is_object() ? *userValue : Json::object();
  std::optional<QString> token = textOf(object, "token");

  User user;
  user.id = textOf(u, "id").value_or(textOf(u, "user_id").value_or(request.account));
  user.account = request.account;
  user.type = request.type;
  user.nickname = textOf(u, "nickname");
  user.avatar = textOf(u, "avatar");
  user.tel = textOf(u, "tel");
  user.email = textOf(u, "email");
  user.lastLogin = now();
  user.todayCheckinBonus = _asInt(member(u, "today_checkin_bonus"));
  Vip vip = _extractBestVip(u, nowSeconds());
  user.vipLevel = vip.level ? vip.level : _asInt(member(u, "vip_level"));
  if (!user.vipLevel) user.vipLevel = _asInt(member(u, "sup_id"));
  user.vipExpireAt = vip.expireAt ? vip.expireAt : textOf(u, "vip_expire_at");

  setValue(AuthState{true, false, user, std::nullopt});
  SessionStore* session = session_;
  bool stored = co_await session->saveSignIn(false, token, user.toJsonText());
  if (!stored) log_.warning(QStringLiteral("could not store the session after sign-in"));
  if (!self) co_return std::nullopt;
  co_await refreshUserInfo();
  co_return std::nullopt;
}

QCoro::Task<> Auth::guestLogin() {
  QPointer<Auth> self(this);
  update([](AuthState& s) {
    s.isLoading = true;
    s.errorMessage.reset();
  });
  ApiClient* api = api_;
  std::optional<ApiResponse> answered;
  QString failure;
  try {
    ApiResponse response = co_await api->get(QStringLiteral("/api/yk_login"));
    answered = std::move(response);
  } catch (...) {
    failure = QString::fromStdString(errorText(std::current_exception()));
  }
  if (!self) co_return;
  if (!answered) {
    log_.debug(QStringLiteral("网络请求失败: ") + failure);
    update([](AuthState& s) {
      s.isLoading = false;
      s.errorMessage = QStringLiteral("网络请求失败，请检查网络连接");
    });
    co_return;
  }
  const ApiResponse& response = *answered;
  if (response.errorCode != 0) {  // only 0 counts here
    const QString message = messageOr(response, QStringLiteral("游客登录失败"));
    update([&message](AuthState& s) {
      s.isLoading = false;
      s.errorMessage = message;
    });
    co_return;
  }

  const Json object = responseObject(response).value_or(Json::object());
  const Json* userValue = member(object, "user");
  const Json u = userValue && userValue->is_object() ? *userValue : Json::object();
  std::optional<QString> token = textOf(object, "token");
  const QDateTime at = now();

  User user;
  user.id = textOf(u, "id").value_or(QStringLiteral("guest_") + QString::number(at.toMSecsSinceEpoch()));
  user.account = QStringLiteral("guest");
  user.type = AuthType::phone;
  user.nickname = textOf(u, "nickname").value_or(QStringLiteral("游客用户"));
  user.avatar = textOf(u, "avatar");
  user.tel = textOf(u, "tel");
  user.email = textOf(u, "email");
  user.lastLogin = at;
  user.todayCheckinBonus = _asInt(member(u, "today_checkin_bonus"));

  setValue(AuthState{true, false, user, std::nullopt});
  SessionStore* session = session_;
  bool stored = co_await session->saveSignIn(true, token, user.toJsonText());
  if (!stored) log_.warning(QStringLiteral("could not store the session after guest sign-in"));
  if (!self) co_return;
  co_await refreshUserInfo();
}

QCoro::Task<std::optional<QString>> Auth::registerAccount(QString account, QString password, QString code,
                                                          AuthType type) {
  QPointer<Auth> self(this);
  update([](AuthState& s) {
    s.isLoading = true;
    s.errorMessage.reset();
  });
  ApiClient* api = api_;
  Json body = {{"account", toUtf8(account)}, {"pwd", toUtf8(password)}, {"code", toUtf8(code)}};
  std::optional<ApiResponse> answered;
  try {
    ApiResponse response = co_await api->post(QStringLiteral("/api/register_code"), body);
    answered = std::move(response);
  } catch (...) {
  }
  if (!self) co_return std::optional<QString>(QStringLiteral("注册失败，请稍后重试"));
  if (!answered) {
    update([](AuthState& s) { s.isLoading = false; });
    co_return QStringLiteral("网络请求失败，请检查网络连接");
  }
  if (!answered->succeeded()) {
    update([](AuthState& s) { s.isLoading = false; });
    co_return messageOr(*answered, QStringLiteral("注册失败，请稍后重试"));
  }
  std::optional<QString> signedIn = co_await login(account, password, type);
  co_return signedIn;
}

QCoro::Task<std::optional<QString>> Auth::simpleCall(QString path, Json body, QString refused, QString raised) {
  QPointer<Auth> self(this);
  std::optional<ApiResponse> answered = co_await postLoading(std::move(path), std::move(body));
  if (self) update([](AuthState& s) { s.isLoading = false; });
  if (!answered) co_return raised;
  if (!answered->succeeded()) co_return messageOr(*answered, refused);
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Auth::sendVerificationCode(QString account) {
  QString path = QStringLiteral("/api/send_code");
  Json body = {{"account", toUtf8(account)}};
  QString refused = QStringLiteral("发送失败");
  QString raised = QStringLiteral("网络异常，发送失败");
  std::optional<QString> result = co_await simpleCall(path, std::move(body), refused, raised);
  co_return result;
}

QCoro::Task<std::optional<QString>> Auth::resetPassword(QString account, QString code, QString newPassword) {
  QString path = QStringLiteral("/api/reset_pwd");
  Json body = {{"account", toUtf8(account)}, {"code", toUtf8(code)}, {"pwd", toUtf8(newPassword)}};
  QString refused = QStringLiteral("重置失败，请稍后重试");
  QString raised = QStringLiteral("网络请求失败，请检查网络连接");
  std::optional<QString> result = co_await simpleCall(path, std::move(body), refused, raised);
  co_return result;
}

QCoro::Task<std::optional<QString>> Auth::refreshUserInfo() {
  QPointer<Auth> self(this);
  ApiClient* api = api_;
  std::optional<ApiResponse> answered;
  try {
    ApiResponse response = co_await api->get(QStringLiteral("/api/get_userinfo"));
    answered = std::move(response);
  } catch (...) {
  }
  if (!answered) co_return QStringLiteral("网络请求失败，请检查网络连接");
  if (!answered->succeeded()) co_return messageOr(*answered, QStringLiteral("获取用户信息失败"));
  if (!self) co_return std::nullopt;

  const Json object = responseObject(*answered).value_or(Json::object());
  const Json* userValue = member(object, "user");
  const Json u = userValue ? (userValue->is_object() ? *userValue : Json::object()) : object;
  const std::optional<User>& current = value().user;

  User merged;
  merged.id = textOf(u, "id").value_or(
      textOf(u, "user_id").value_or(current ? current->id : QString()));
  merged.account = current ? current->account : textOf(u, "account").value_or(QString());
  merged.type = current ? current->type : AuthType::phone;
  auto pick = [&u, &current](std::string_view key, std::optional<QString> User::*field) {
    std::optional<QString> fresh = textOf(u, key);
    return fresh ? fresh : (current ? (*current).*field : std::nullopt);
  };
  merged.nickname = pick("nickname", &User::nickname);
  merged.avatar = pick("avatar", &User::avatar);
  merged.tel = pick("tel", &User::tel);
  merged.email = pick("email", &User::email);
  merged.lastLogin = current ? current->lastLogin : std::nullopt;
  merged.todayCheckinBonus = _asInt(member(u, "today_checkin_bonus"));
  if (!merged.todayCheckinBonus && current) merged.todayCheckinBonus = current->todayCheckinBonus;
  Vip vip = _extractBestVip(u, nowSeconds());
  merged.vipLevel = vip.level ? vip.level : _asInt(member(u, "vip_level"));
  if (!merged.vipLevel) merged.vipLevel = _asInt(member(u, "sup_id"));
  if (!merged.vipLevel && current) merged.vipLevel = current->vipLevel;
  merged.vipExpireAt = vip.expireAt ? vip.expireAt : textOf(u, "vip_expire_at");
  if (!merged.vipExpireAt && current) merged.vipExpireAt = current->vipExpireAt;

  update([&merged](AuthState& s) { s.user = merged; });
  SessionStore* session = session_;
  bool stored = co_await session->saveUser(merged.toJsonText());
  if (!stored) log_.warning(QStringLiteral("could not store the refreshed user"));
  co_return std::nullopt;
}

QCoro::Task<std::optional<QString>> Auth::logoutServer() {
  std::optional<QString> result = co_await endSession(false);
  co_return result;
}

QCoro::Task<std::optional<QString>> Auth::revokeAccount() {
  std::optional<QString> result = co_await endSession(true);
  co_return result;
}

QCoro::Task<std::optional<QString>> Auth::endSession(bool revoke) {
  QPointer<Auth> self(this);
  const QString fallback = revoke ? QStringLiteral("注销失败") : QStringLiteral("退出失败");
  update([](AuthState& s) { s.isLoading = true; });
  ApiClient* api = api_;
  std::optional<ApiResponse> answered;
  try {
    if (revoke) {
      ApiResponse response = co_await api->post(QStringLiteral("/api/revoke_account"));
      answered = std::move(response);
    } else {
      ApiResponse response = co_await api->get(QStringLiteral("/api/login_out"));
      answered = std::move(response);
    }
  } catch (...) {
  }
  if (self) update([](AuthState& s) { s.isLoading = false; });
  if (!answered) co_return fallback;
  if (!answered->succeeded()) co_return messageOr(*answered, fallback);
  SessionStore* session = session_;
  bool cleared = co_await session->clear();
  if (!cleared) log_.warning(QStringLiteral("could not clear every session key"));
  if (self) setValue(AuthState{});
  co_return std::nullopt;
}

}  // namespace quorvel
