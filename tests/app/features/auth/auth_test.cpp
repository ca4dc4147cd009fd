// Auth against quorvel-service over loopback: every sign-in path, sign-up,
// reset, refresh, sign-out and deletion, and the texts of every failure.
#include "service_fixture.h"

#include "orv_singbox_plugin/core/logger/logger_controller.h"

#include <QFile>

#include <algorithm>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// Every run logs into one app.log at debug level; at the end no password,
// token or one-time code used by the run may be in it. (CTest runs each case
// on its own, so each case that handled secrets is checked by itself.)
class SecretsNotLogged : public ::testing::Environment {
 public:
  void SetUp() override {
    LoggerController::preInit();
    LoggerController::init(dir_.file(QStringLiteral("app.log")));
    LoggerController::postInit(true);
  }
  void TearDown() override {
    if (usedSecrets().empty()) {
      LoggerController::resetForTesting();
      return;
    }
    QFile file(dir_.file(QStringLiteral("app.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("/api/"))) << "the requests are logged";
    for (const QString& secret : usedSecrets()) EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
    LoggerController::resetForTesting();
  }

 private:
  TempDir dir_;
};
[[maybe_unused]] auto* const secretsEnvironment = ::testing::AddGlobalTestEnvironment(new SecretsNotLogged);

using AuthTest = AuthWorld;

}  // namespace

TEST_F(AuthTest, RegisterThenLoginStoresTheSessionAndANewHolderRestoresIt) {
  auto auth = makeAuth();
  std::vector<AuthState> seen;
  QObject::connect(auth.get(), &Observable::changed, [&]() { seen.push_back(auth->value()); });
  signUp(*auth, QStringLiteral("13800138000"), QStringLiteral("pass-word-1"));

  const AuthState& state = auth->value();
  EXPECT_TRUE(state.isLoggedIn);
  EXPECT_FALSE(state.isLoading);
  ASSERT_TRUE(state.user);
  EXPECT_EQ(state.user->id, QStringLiteral("10001"));  // the service's number, as text
  EXPECT_EQ(state.user->account, QStringLiteral("13800138000"));
  EXPECT_EQ(state.user->tel, QStringLiteral("13800138000"));
  EXPECT_EQ(state.user->lastLogin, now);
  EXPECT_EQ(state.user->todayCheckinBonus, 1);  // filled by the follow-up refresh
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const AuthState& s) { return s.isLoading; }));

  EXPECT_EQ(pref("auth_logged_in"), std::optional<PreferenceValue>(true));
  EXPECT_EQ(pref("is_guest"), std::optional<PreferenceValue>(false));
  EXPECT_EQ(storedUser(), state.user);
  ASSERT_TRUE(storedToken());
  EXPECT_EQ(session->token(), storedToken());
  EXPECT_FALSE(store->contains(QStringLiteral("auth_token"))) << "the token stays out of the preference file";

  // Discarded and built again: the stored user, not signed in.
  auth.reset();
  auto next = makeAuth();
  EXPECT_FALSE(next->value().isLoggedIn);
  EXPECT_EQ(next->value().user, storedUser());

  EXPECT_EQ(runSync(next->login(QStringLiteral("13800138000"), QStringLiteral("wrong-pass"), AuthType::phone)),
            QStringLiteral("账号或密码错误"));
  EXPECT_FALSE(next->value().isLoading);
  EXPECT_FALSE(next->value().isLoggedIn);
  EXPECT_EQ(runSync(next->login(QStringLiteral("13800138000"), QStringLiteral("pass-word-1"), AuthType::phone)),
            std::nullopt);
  EXPECT_TRUE(next->value().isLoggedIn);
  usedSecrets().insert(*storedToken());
}

TEST_F(AuthTest, CodeSignInResetAndTheirRefusals) {
  auto auth = makeAuth();
  const QString mail = QStringLiteral("a.b-c@example.com");
  EXPECT_EQ(runSync(auth->loginWithVerification(mail, QStringLiteral("000000"), AuthType::email)),
            QStringLiteral("验证码错误或已过期"));
  ASSERT_EQ(runSync(auth->sendVerificationCode(mail)), std::nullopt);
  const QString code = service.lastCode(mail);
  usedSecrets().insert(code);
  ASSERT_EQ(runSync(auth->loginWithVerification(mail, code, AuthType::email)), std::nullopt);
  ASSERT_TRUE(auth->value().user);
  EXPECT_EQ(auth->value().user->type, AuthType::email);
  EXPECT_EQ(auth->value().user->email, mail);
  usedSecrets().insert(*storedToken());
  runSync(session->clear());  // the reset screen is for signed-out users

  // Reset with a fresh code, then the new password signs in.
  EXPECT_EQ(runSync(auth->resetPassword(mail, QStringLiteral("123"), QStringLiteral("new-pass-9"))),
            QStringLiteral("验证码错误或已过期"));
  ASSERT_EQ(runSync(auth->sendVerificationCode(mail)), std::nullopt);
  const QString resetCode = service.lastCode(mail);
  usedSecrets().insert(resetCode);
  usedSecrets().insert(QStringLiteral("new-pass-9"));
  EXPECT_EQ(runSync(auth->resetPassword(mail, resetCode, QStringLiteral("new-pass-9"))), std::nullopt);
  EXPECT_EQ(runSync(auth->login(mail, QStringLiteral("new-pass-9"), AuthType::email)), std::nullopt);
  usedSecrets().insert(*storedToken());
  EXPECT_EQ(runSync(auth->sendVerificationCode(QString())), QStringLiteral("账号不能为空"));
}

TEST_F(AuthTest, SignInResponseShapes) {
  // The refresh that follows is refused, so only the sign-in answer counts.
  service.fault(QStringLiteral("/api/get_userinfo"), {{"http_status", 200}, {"code", 1}, {"msg", "no"}});
  service.knowToken(QStringLiteral("tok-old"));
  struct Case {
    const char* name;
    Json fault;
    QString id;
    std::optional<QString> nickname;
    std::optional<qint64> vipLevel;
    QString token;  // stored afterwards
  } cases[] = {
      {"no user object", {{"data", {{"token", "tok-a"}}}}, QStringLiteral("13900000001"), std::nullopt, std::nullopt,
       QStringLiteral("tok-a")},
      {"no token keeps the stored one", {{"data", {{"user", {{"id", 7}, {"nickname", "七"}}}}}}, QStringLiteral("7"),
       QStringLiteral("七"), std::nullopt, QStringLiteral("tok-old")},
      {"data as JSON text, user_id, sup_id",
       {{"data_text", R"({"token":"tok-c","user":{"user_id":"u9","sup_id":"120"}})"}}, QStringLiteral("u9"),
       std::nullopt, 120, QStringLiteral("tok-c")},
      {"VIP entries win over vip_level",
       {{"data", {{"token", "tok-d"}, {"user", {{"id", 3}, {"vip_level", 100}, {"info", {{{"vip_level", 200}, {"is_forever", 1}}}}}}}}},
       QStringLiteral("3"), std::nullopt, 200, QStringLiteral("tok-d")},
      {"user not an object", {{"data", {{"token", "tok-e"}, {"user", "x"}}}}, QStringLiteral("13900000001"),
       std::nullopt, std::nullopt, QStringLiteral("tok-e")},
  };
  for (const Case& c : cases) {
    runSync(session->saveSignIn(false, QStringLiteral("tok-old"), QStringLiteral("{}")));
    Json fault = c.fault;
    fault["code"] = 0;
    service.fault(QStringLiteral("/api/login_pwd"), fault);
    Auth auth(api(), *session, [this]() { return now; });
    EXPECT_EQ(runSync(auth.login(QStringLiteral("13900000001"), QStringLiteral("whatever1"), AuthType::phone)),
              std::nullopt)
        << c.name;
    ASSERT_TRUE(auth.value().user) << c.name;
    EXPECT_EQ(auth.value().user->id, c.id) << c.name;
    EXPECT_EQ(auth.value().user->account, QStringLiteral("13900000001")) << c.name;
    EXPECT_EQ(auth.value().user->nickname, c.nickname) << c.name;
    EXPECT_EQ(auth.value().user->vipLevel, c.vipLevel) << c.name;
    EXPECT_EQ(auth.value().user->tel, std::nullopt) << c.name;
    EXPECT_EQ(storedToken(), c.token) << c.name;
  }
}

TEST_F(AuthTest, GuestSignIn) {
  auto auth = makeAuth();
  runSync(auth->guestLogin());
  ASSERT_TRUE(auth->value().isLoggedIn);
  const User first = *auth->value().user;
  EXPECT_EQ(first.account, QStringLiteral("guest"));
  EXPECT_EQ(first.type, AuthType::phone);
  EXPECT_TRUE(first.nickname && first.nickname->startsWith(QStringLiteral("游客")));
  EXPECT_EQ(pref("is_guest"), std::optional<PreferenceValue>(true));
  usedSecrets().insert(*storedToken());
  // One guest account per device.
  auto again = makeAuth();
  runSync(again->guestLogin());
  EXPECT_EQ(again->value().user->id, first.id);
  usedSecrets().insert(*storedToken());

  // Without an id: "guest_" and the time, and the default nickname.
  service.fault(QStringLiteral("/api/get_userinfo"), {{"http_status", 200}, {"code", 1}, {"msg", "no"}});
  service.fault(QStringLiteral("/api/yk_login"), {{"data", {{"user", {{"avatar", "a.png"}}}}}});
  auto anonymous = makeAuth();
  runSync(anonymous->guestLogin());
  ASSERT_TRUE(anonymous->value().user);
  EXPECT_EQ(anonymous->value().user->id, QStringLiteral("guest_") + QString::number(now.toMSecsSinceEpoch()));
  EXPECT_EQ(anonymous->value().user->nickname, QStringLiteral("游客用户"));

  // 200 is a failure here only; an empty message gives the fallback.
  struct Case {
    Json fault;
    QString message;
  } refusals[] = {{{{"code", 200}, {"msg", "请稍后"}}, QStringLiteral("请稍后")},
                  {{{"code", 200}, {"msg", ""}}, QStringLiteral("游客登录失败")},
                  {{{"code", 3}}, QStringLiteral("登录成功")},
                  {{{"code", 3}, {"msg", ""}}, QStringLiteral("游客登录失败")}};
  for (const Case& c : refusals) {
    service.fault(QStringLiteral("/api/yk_login"), c.fault);
    auto refused = makeAuth();
    const auto userBefore = refused->value().user;
    runSync(refused->guestLogin());
    EXPECT_FALSE(refused->value().isLoggedIn) << c.fault.dump();
    EXPECT_FALSE(refused->value().isLoading);
    EXPECT_EQ(refused->value().errorMessage, c.message) << c.fault.dump();
    EXPECT_EQ(refused->value().user, userBefore);
    refused->clearError();
    EXPECT_EQ(refused->value().errorMessage, std::nullopt);
  }
}

TEST_F(AuthTest, FailureTextsForEveryEnvelopeShape) {
  auto auth = makeAuth();
  signUp(*auth, QStringLiteral("13700000000"), QStringLiteral("secret-77"));
  const auto userBefore = auth->value().user;
  using Op = std::function<QCoro::Task<std::optional<QString>>(Auth&)>;
  const QString a = QStringLiteral("13700000000");
  struct Case {
    const char* path;
    Op op;
    QString fallback;
  } ops[] = {
      {"/api/login_pwd", [a](Auth& x) { return x.login(a, QStringLiteral("p1p1p1"), AuthType::phone); },
       QStringLiteral("登录失败，请检查账号密码")},
      {"/api/login_code", [a](Auth& x) { return x.loginWithVerification(a, QStringLiteral("111111"), AuthType::phone); },
       QStringLiteral("验证码登录失败")},
      {"/api/register_code",
       [a](Auth& x) { return x.registerAccount(a, QStringLiteral("p1p1p1"), QStringLiteral("111111"), AuthType::phone); },
       QStringLiteral("注册失败，请稍后重试")},
      {"/api/send_code", [a](Auth& x) { return x.sendVerificationCode(a); }, QStringLiteral("发送失败")},
      {"/api/reset_pwd",
       [a](Auth& x) { return x.resetPassword(a, QStringLiteral("111111"), QStringLiteral("p1p1p1")); },
       QStringLiteral("重置失败，请稍后重试")},
      {"/api/get_userinfo", [](Auth& x) { return x.refreshUserInfo(); }, QStringLiteral("获取用户信息失败")},
      {"/api/revoke_account", [](Auth& x) { return x.revokeAccount(); }, QStringLiteral("注销失败")},
  };
  struct Shape {
    Json fault;
    std::optional<QString> message;  // nothing: the operation's fallback
  } shapes[] = {
      // An explicit status: sign-out really ends the service session, and the
      // later cases must not turn into 401 replies.
      {{{"http_status", 200}, {"code", 1}, {"msg", ""}}, std::nullopt},
      {{{"http_status", 200}, {"code", "1"}, {"msg", nullptr}}, std::nullopt},
      {{{"http_status", 200}, {"code", 4}, {"msg", "服务维护中"}}, QStringLiteral("服务维护中")},
      {{{"http_status", 500}, {"code", 5001}, {"msg", ""}}, std::nullopt},
      {{{"http_status", 503}, {"body", ""}, {"content_type", "text/plain"}}, QStringLiteral("请求失败，状态码 503")},
  };
  for (const Case& c : ops) {
    for (const Shape& s : shapes) {
      service.fault(QString::fromLatin1(c.path), s.fault);
      Op op = c.op;
      std::optional<QString> result = runSync(op(*auth));
      EXPECT_EQ(result, s.message.value_or(c.fallback)) << c.path << " " << s.fault.dump();
      EXPECT_FALSE(auth->value().isLoading) << c.path;
      EXPECT_TRUE(auth->value().isLoggedIn) << c.path;
      EXPECT_EQ(auth->value().user, userBefore) << c.path;
    }
    service.clearFaults();
  }
  // A refused deletion kept every key.
  EXPECT_EQ(pref("auth_logged_in"), std::optional<PreferenceValue>(true));
  EXPECT_EQ(pref("is_guest"), std::optional<PreferenceValue>(false));
  EXPECT_TRUE(storedToken());
  EXPECT_EQ(storedUser(), userBefore);
}

TEST_F(AuthTest, RefreshMergesFieldByField) {
  auto auth = makeAuth();
  signUp(*auth, QStringLiteral("13600000000"), QStringLiteral("secret-66"));
  const User before = *auth->value().user;
  ASSERT_TRUE(before.nickname);
  const qint64 future = now.toSecsSinceEpoch() + 3600;
  service.fault(QStringLiteral("/api/get_userinfo"),
                {{"data",
                  {{"id", 99},  // no "user": the object itself
                   {"email", "x@y.zz"},
                   {"today_checkin_bonus", "0"},
                   {"vip_level", 100},
                   {"info", {{{"vip_level", 150}, {"expire_at", future}}}}}}});
  EXPECT_EQ(runSync(auth->refreshUserInfo()), std::nullopt);
  User merged = *auth->value().user;
  EXPECT_EQ(merged.id, QStringLiteral("99"));
  EXPECT_EQ(merged.account, before.account);
  EXPECT_EQ(merged.nickname, before.nickname) << "a missing nickname keeps the current one";
  EXPECT_EQ(merged.tel, before.tel);
  EXPECT_EQ(merged.email, QStringLiteral("x@y.zz"));
  EXPECT_EQ(merged.lastLogin, before.lastLogin);
  EXPECT_EQ(merged.todayCheckinBonus, 0);
  EXPECT_EQ(merged.vipLevel, 150);
  EXPECT_EQ(merged.vipExpireAt, localIsoText(QDateTime::fromSecsSinceEpoch(future)));
  EXPECT_EQ(storedUser(), merged);
  EXPECT_TRUE(auth->value().isLoggedIn);

  // "user": null also means the object itself; nothing new keeps the rest.
  service.fault(QStringLiteral("/api/get_userinfo"), {{"data", {{"user", nullptr}, {"sup_id", 7}}}});
  EXPECT_EQ(runSync(auth->refreshUserInfo()), std::nullopt);
  EXPECT_EQ(auth->value().user->vipLevel, 7);
  EXPECT_EQ(auth->value().user->vipExpireAt, merged.vipExpireAt);
  EXPECT_EQ(auth->value().user->id, QStringLiteral("99"));

  // With no current user the account comes from the response, else empty.
  // Each refresh stores "auth_user", so every row starts without one.
  for (auto [data, account] : {std::pair{Json{{"user", {{"account", "acc"}}}}, QStringLiteral("acc")},
                              std::pair{Json{{"user", 5}}, QString()}}) {
    runSync(store->remove(QStringLiteral("auth_user")));
    service.fault(QStringLiteral("/api/get_userinfo"), {{"data", data}});
    Auth empty(api(), *session);
    ASSERT_FALSE(empty.value().user);
    EXPECT_EQ(runSync(empty.refreshUserInfo()), std::nullopt);
    ASSERT_TRUE(empty.value().user);
    EXPECT_EQ(empty.value().user->account, account);
    EXPECT_EQ(empty.value().user->type, AuthType::phone);
    EXPECT_FALSE(empty.value().isLoggedIn);
  }
}

// Signing out never depends on the service: refused, or with the service
// gone, the session still ends here and the refusal comes back for a notice.
TEST_F(AuthTest, SignOutEndsTheSessionEvenWhenTheServiceRefusesOrIsGone) {
  auto auth = makeAuth();
  signUp(*auth, QStringLiteral("13500000001"), QStringLiteral("secret-56"));
  service.fault(QStringLiteral("/api/login_out"), {{"code", 4}, {"msg", "服务维护中"}});
  EXPECT_EQ(runSync(auth->logoutServer()), QStringLiteral("服务维护中"));
  EXPECT_EQ(auth->value(), AuthState{});
  EXPECT_FALSE(storedToken());
  EXPECT_EQ(pref("auth_logged_in"), std::optional<PreferenceValue>(false));

  service.clearFaults();
  ASSERT_EQ(runSync(auth->login(QStringLiteral("13500000001"), QStringLiteral("secret-56"), AuthType::phone)),
            std::nullopt);
  usedSecrets().insert(*storedToken());
  useService(QStringLiteral("http://127.0.0.1:9"));  // nothing listens there
  EXPECT_TRUE(runSync(auth->logoutServer()).has_value());
  EXPECT_EQ(auth->value(), AuthState{});
  EXPECT_FALSE(storedToken());
  EXPECT_FALSE(session->token());
}

TEST_F(AuthTest, SignOutAndDeletionClearTheSession) {
  auto auth = makeAuth();
  signUp(*auth, QStringLiteral("13500000000"), QStringLiteral("secret-55"));
  EXPECT_EQ(runSync(auth->logoutServer()), std::nullopt);
  EXPECT_EQ(auth->value(), AuthState{});
  EXPECT_EQ(pref("auth_logged_in"), std::optional<PreferenceValue>(false));
  EXPECT_FALSE(store->contains(QStringLiteral("is_guest")));
  EXPECT_FALSE(store->contains(QStringLiteral("auth_user")));
  EXPECT_FALSE(storedToken());
  EXPECT_FALSE(session->token());

  ASSERT_EQ(runSync(auth->login(QStringLiteral("13500000000"), QStringLiteral("secret-55"), AuthType::phone)),
            std::nullopt);
  usedSecrets().insert(*storedToken());
  EXPECT_EQ(runSync(auth->revokeAccount()), std::nullopt);
  EXPECT_EQ(auth->value(), AuthState{});
  EXPECT_FALSE(storedToken());
  EXPECT_FALSE(store->contains(QStringLiteral("auth_user")));
  // The account is gone on the service too.
  EXPECT_EQ(runSync(auth->login(QStringLiteral("13500000000"), QStringLiteral("secret-55"), AuthType::phone)),
            QStringLiteral("账号或密码错误"));
}

TEST_F(AuthTest, AnUnauthorizedReplySignsTheLiveHolderOut) {
  auto auth = makeAuth();
  signUp(*auth, QStringLiteral("13400000000"), QStringLiteral("secret-44"));
  // A reset elsewhere ends every session of the account on the service.
  ASSERT_EQ(runSync(auth->sendVerificationCode(QStringLiteral("13400000000"))), std::nullopt);
  const QString code = service.lastCode(QStringLiteral("13400000000"));
  usedSecrets().insert(code);
  usedSecrets().insert(QStringLiteral("secret-45"));
  ASSERT_EQ(runSync(auth->resetPassword(QStringLiteral("13400000000"), code, QStringLiteral("secret-45"))),
            std::nullopt);

  QStringList routes;
  api().setNavigator([&routes](const QString& route) { routes << route; });
  EXPECT_EQ(runSync(auth->refreshUserInfo()), QStringLiteral("登录已失效，请重新登录"));
  EXPECT_EQ(routes, QStringList{QStringLiteral("/login")});
  EXPECT_EQ(auth->value(), AuthState{});
  EXPECT_FALSE(storedToken());
  EXPECT_EQ(pref("auth_logged_in"), std::optional<PreferenceValue>(false));
}
