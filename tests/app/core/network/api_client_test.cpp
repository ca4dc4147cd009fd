// ApiClient against quorvel-service over real HTTP on loopback.
#include "app/core/network/api_client.h"
#include "app/core/network/session_store.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"
#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "support/reference_service_process.h"
#include "support/test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include <qcoro/qcoronetworkreply.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// quorvel-service on an ephemeral port, for the life of the test.
class ReferenceService : public test::ReferenceServiceProcess {
 public:
  // The service reads the same settings file as demo() below, so the app key, signing secret and
  // response keys agree on both sides without being repeated here.
  ReferenceService()
      : ReferenceServiceProcess(QStringLiteral(QUORVEL_SERVICE_BINARY), QStringLiteral(QUORVEL_DEMO_SETTINGS)) {}
  // A fault answers by path and stays in force: one spec serves several requests until another
  // replaces it.
  void fault(Json spec) { admin("POST", QStringLiteral("/__admin/fault"), spec); }
  // The newest entry is last. At least one request must have been made, since back() on an empty
  // array is undefined.
  Json lastRequest() { return admin("GET", QStringLiteral("/__admin/requests")).back(); }
};

DeploymentSettings demo() { return DeploymentSettings::load(QStringLiteral(QUORVEL_DEMO_SETTINGS)).value(); }

// How the service's request log shows a bearer token: its fingerprint only.
std::string maskedBearer(const QString& token) {
  // The first eight hex digits, that is, four bytes of the digest.
  const QByteArray digest = QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex();
  return "Bearer <masked sha256:" + digest.left(8).toStdString() + ">";
}

// The permission bits of a file or folder, -1 when it is not there.
int modeOf(const QString& path) {
  struct stat info {};
  // The mask drops the file type bits, so a private file compares equal to plain 0600.
  return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

// Each test gets its own service process, store and scope. The scope is declared after the store
// and so destroyed before it, which matters because the session store it holds was given a bare
// pointer to that store.
struct ApiClientTest : ::testing::Test {
  test::TempDir dir;
  ReferenceService service;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("preferences.json")));
  AppScope scope;
  DeploymentSettings settings = demo();
  std::optional<QString> channel = QStringLiteral("guanwang");

  void SetUp() override {
    ASSERT_TRUE(service.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
    // This state outlives a single test: once a 401 has been handled, later ones no longer sign
    // out, so a previous test in the same process could silence the next.
    UnauthorizedInterceptor::resetForTesting();
    // Put in place before setUp(), whose api() call is the first to ask the scope for the client.
    scope.override(std::make_shared<SessionStore>(store.get()));
    setUp(settings.signingSecret);
  }
  // Also covers a test that stops at a failed ASSERT before its own reset of the logger.
  void TearDown() override { LoggerController::resetForTesting(); }

  ApiClient& api() { return scope.get<ApiClient>(); }

  // May be called again within a test to configure the same client anew. An empty secret turns
  // signing off.
  void setUp(const QString& secret) {
    PublicParams params;
    params.values = {{QStringLiteral("app_key"), settings.appKey},
                     {QStringLiteral("platform"), QStringLiteral("windows")},
                     {QStringLiteral("device_id"), QStringLiteral("fx_12345_9")},
                     {QStringLiteral("device_name"), QStringLiteral("测试电脑")}};
    // A callback and not a value: it reads the fixture's channel at the time it is called.
    params.adChannel = [this]() { return channel; };
    api().setup(std::make_shared<CryptoUtil>(settings.responseKey, settings.responseIv), params, service.baseUrl(),
                secret);
  }

  // Writes the stored session directly, so it has to run before the first request, after which the
  // token is held in memory. It also registers the token with the service, which answers an
  // unknown one with 401.
  void signIn(const QString& token) {
    test::runSync(store->set(QStringLiteral("auth_token"), PreferenceValue(token)));
    test::runSync(store->set(QStringLiteral("auth_user"), PreferenceValue(QStringLiteral("{\"id\":1}"))));
    test::runSync(store->set(QStringLiteral("auth_logged_in"), PreferenceValue(true)));
    test::runSync(store->set(QStringLiteral("is_guest"), PreferenceValue(false)));
    service.admin("POST", QStringLiteral("/__admin/tokens"), {{"token", toUtf8(token)}});
  }
  // Signs in as the app does after requests were made (the session keeps its token in memory).
  void useToken(const QString& token) {
    // Does not register the token with the service. A failed ASSERT leaves only this helper, not
    // the calling test.
    ASSERT_TRUE(test::runSync(scope.get<SessionStore>().saveSignIn(false, token, QStringLiteral("{\"id\":1}"))));
  }
};

}  // namespace

TEST_F(ApiClientTest, SignedRequestIsAcceptedAndCarriesThePublicHeaders) {
  signIn(QStringLiteral("tok-abc-123"));
  ApiResponse r = test::runSync(api().get(QStringLiteral("/api/app_config")));
  ASSERT_EQ(r.errorCode, 0) << r.toString().toStdString();
  ASSERT_TRUE(r.data && r.data->is_object());
  // The pages live on the service itself, at the address the client used.
  EXPECT_EQ(r.data->value("invite_url", ""), toUtf8(service.baseUrl()) + "/pages/invite");

  Json headers = service.lastRequest()["headers"];
  EXPECT_EQ(headers["X-App-Key"], toUtf8(settings.appKey));
  EXPECT_EQ(headers["X-App-Platform"], "windows");
  EXPECT_EQ(headers["X-App-Device-Id"], "fx_12345_9");
  // The name lies outside ASCII and still has to read the same after its trip through an HTTP
  // header.
  EXPECT_EQ(headers["X-App-Device-Name"], "测试电脑");
  EXPECT_EQ(headers["X-App-Ad-Channel"], "guanwang");
  EXPECT_EQ(headers["Authorization"], maskedBearer(QStringLiteral("tok-abc-123")));
  // The signing string: channel, app key, device id, platform, time, secret.
  const std::string ts = headers["X-App-Ts"];
  // The time is taken from the logged request because the client chose it. The parts are joined
  // with no separator, so their order alone defines the signature: the device id and the platform
  // sit together in one literal, "fx_12345_9windows".
  const QByteArray expected = QCryptographicHash::hash(
      (QStringLiteral("guanwang") + settings.appKey + QStringLiteral("fx_12345_9windows") + QString::fromStdString(ts) +
       settings.signingSecret).toUtf8(), QCryptographicHash::Md5).toHex();
  EXPECT_EQ(headers["X-App-Sg"], expected.toStdString());
}

TEST_F(ApiClientTest, PostSendsJsonAndFormDataWithoutFiles) {
  ApiResponse r = test::runSync(api().post(QStringLiteral("/api/update_version"), Json{{"version", "1.0.0"}}));
  ASSERT_EQ(r.errorCode, 0) << r.toString().toStdString();
  // The default is the opposite of the expected value, here and for the form below, so a missing
  // field fails too.
  EXPECT_EQ(r.data->value("has_update", 0), 1);
  Json request = service.lastRequest();
  EXPECT_EQ(request["headers"]["Content-Type"], "application/json");
  EXPECT_EQ(Json::parse(request["body"].get<std::string>()), (Json{{"version", "1.0.0"}}));

  test::LogCapture log;
  // The third member, true for "shot", marks a file field. It cannot be expressed in JSON, so it
  // is dropped with a log line and the other two fields are still sent.
  FormData form{{{QStringLiteral("version"), QStringLiteral("1.2.0")},
                 {QStringLiteral("shot"), QString(), true},
                 {QStringLiteral("note"), QStringLiteral("hi")}}};
  r = test::runSync(api().post(QStringLiteral("/api/update_version"), form));
  EXPECT_EQ(r.data->value("has_update", 1), 0);
  EXPECT_EQ(Json::parse(service.lastRequest()["body"].get<std::string>()), (Json{{"version", "1.2.0"}, {"note", "hi"}}));
  EXPECT_TRUE(log.contains(QStringLiteral("表单字段 shot 是文件类型，无法转换为 JSON。")));
  EXPECT_TRUE(log.contains(QStringLiteral("POST/PUT 请求已将表单数据转换为 JSON 格式。")));
}

// Replaces the signed setup from SetUp() and never signs in, so both the signature headers and the
// bearer token must be absent while the public headers remain.
TEST_F(ApiClientTest, WithoutSecretOrTokenTheRequestIsUnsignedAndAnonymous) {
  setUp(QString());
  ApiResponse r = test::runSync(api().get(QStringLiteral("/api/app_config")));
  EXPECT_EQ(r.errorCode, 4001);  // the service refuses unsigned requests
  EXPECT_EQ(r.msg, QStringLiteral("签名验证失败"));
  Json headers = service.lastRequest()["headers"];
  EXPECT_FALSE(headers.contains("X-App-Ts"));
  EXPECT_FALSE(headers.contains("X-App-Sg"));
  EXPECT_FALSE(headers.contains("Authorization"));
  EXPECT_TRUE(headers.contains("X-App-Device-Name"));
}

TEST_F(ApiClientTest, EnvelopeAndFailureCasesOverHttp) {
  const std::string path = "/api/app_config";
  // An envelope's own code wins over the HTTP status, so a 500 carrying 5001 reports 5001; without
  // an envelope the status becomes the code. A successful reply that cannot be decrypted or parsed
  // is handed over as raw text with code 0. For data, an absent value and a JSON null are
  // different results: the error with an explicit null gives Json(nullptr), the 500 replies give
  // nothing.
  struct Case {
    const char* name;
    Json fault;
    qint64 code;
    QString msg;
    std::optional<Json> data;
  } cases[] = {
      {"encrypted array", {{"data", {1, 2, 3}}}, 0, QStringLiteral("success"), Json{1, 2, 3}},
      {"encrypted non-JSON text", {{"data_text", "plain words"}}, 0, QStringLiteral("success"), Json("plain words")},
      {"plain object", {{"plain", true}, {"data", {{"a", 1}}}}, 0, QStringLiteral("success"), Json{{"a", 1}}},
      {"undecryptable data", {{"undecryptable", true}}, 0, QStringLiteral("success"), Json("this is not base64!")},
      {"text code", {{"code", "0"}, {"msg", "好"}, {"data", {{"x", 1}}}}, 0, QStringLiteral("好"), Json{{"x", 1}}},
      {"service error code", {{"code", 1002}, {"msg", "参数错误"}, {"data", nullptr}}, 1002, QStringLiteral("参数错误"), Json(nullptr)},
      {"500 with envelope", {{"http_status", 500}, {"code", 5001}, {"msg", "服务器繁忙"}}, 5001,
       QStringLiteral("服务器繁忙"), std::nullopt},
      {"500 without body", {{"http_status", 500}, {"body", ""}, {"content_type", "text/plain"}}, 500,
       QStringLiteral("请求失败，状态码 500"), std::nullopt},
      {"plain text 200", {{"body", "hello"}, {"content_type", "text/plain"}}, 0, QString(), Json("hello")},
      {"malformed JSON 200", {{"malformed", true}}, 0, QString(),
       Json("{\"code\": 0, \"msg\": \"ok\", \"data\": \"trunc")},
  };
  for (const auto& c : cases) {
    // Copied because the table is const and the path still has to be added.
    Json fault = c.fault;
    fault["path"] = path;
    // Takes the place of the previous case's fault on the same path.
    service.fault(fault);
    ApiResponse r = test::runSync(api().get(QString::fromStdString(path)));
    EXPECT_EQ(r.errorCode, c.code) << c.name << ": " << r.toString().toStdString();
    EXPECT_EQ(r.msg, c.msg) << c.name;
    EXPECT_EQ(r.data, c.data) << c.name << ": " << r.toString().toStdString();
  }
}

TEST_F(ApiClientTest, NoServerAndSlowServerGiveMinusOne) {
  service.fault({{"path", "/api/app_config"}, {"delay_ms", 3000}});
  // Far shorter than the 3000 ms delay, so the client gives up well before the reply is due.
  api().setTimeouts({300ms, 300ms});
  ApiResponse slow = test::runSync(api().get(QStringLiteral("/api/app_config")));
  EXPECT_EQ(slow.errorCode, -1);
  EXPECT_FALSE(slow.msg.isEmpty());
  EXPECT_FALSE(slow.data);

  // A port on loopback that nobody listens on.
  api().setup(std::make_shared<CryptoUtil>(settings.responseKey, settings.responseIv), PublicParams{},
              QStringLiteral("http://127.0.0.1:1"), settings.signingSecret);
  ApiResponse refused = test::runSync(api().get(QStringLiteral("/api/app_config")));
  // -1 stands for "no HTTP reply at all", in contrast to the 500 cases above, which keep the
  // status as their code.
  EXPECT_EQ(refused.errorCode, -1);
}

TEST_F(ApiClientTest, ConcurrentUnauthorizedRepliesSignOutOnce) {
  signIn(QStringLiteral("tok-401"));
  // The token is registered and valid, so the 401 comes from this fault alone. It answers the four
  // parallel requests and the later fifth one as well.
  service.fault({{"path", "/api/app_config"}, {"http_status", 401}, {"code", 401}, {"msg", "登录已失效"}});
  int hookRuns = 0;
  QStringList routes;
  api().setUnauthorizedHook([&hookRuns]() -> QCoro::Task<> {
    ++hookRuns;
    co_return;
  });
  api().setNavigator([&routes](const QString& route) { routes << route; });

  // The client is passed as a parameter, so the coroutine keeps nothing in a lambda capture that
  // would have to outlive its suspensions.
  auto all = [](ApiClient& client) -> QCoro::Task<std::vector<ApiResponse>> {
    std::vector<QCoro::Task<ApiResponse>> running;
    // QCoro tasks start running when they are created, so all four requests are under way before
    // the first is awaited. Awaiting them one by one afterwards only collects the replies.
    for (int i = 0; i < 4; ++i) running.push_back(client.get(QStringLiteral("/api/app_config")));
    std::vector<ApiResponse> out;
    for (auto& t : running) out.push_back(co_await std::move(t));
    co_return out;
  };
  std::vector<ApiResponse> replies = test::runSync(all(api()));
  // Sharing one sign-out must not swallow replies: every caller still receives the service's code
  // and message.
  for (const auto& r : replies) {
    EXPECT_EQ(r.errorCode, 401);
    EXPECT_EQ(r.msg, QStringLiteral("登录已失效"));
  }
  EXPECT_EQ(hookRuns, 1);
  EXPECT_EQ(routes, QStringList{QStringLiteral("/login")});
  // Signing out writes false to this key but removes the token, the user and the guest mark
  // entirely.
  EXPECT_EQ(store->get(QStringLiteral("auth_logged_in")), std::optional<PreferenceValue>(false));
  EXPECT_FALSE(store->contains(QStringLiteral("auth_token")));
  EXPECT_FALSE(store->contains(QStringLiteral("auth_user")));
  EXPECT_FALSE(store->contains(QStringLiteral("is_guest")));

  // Later 401 replies only reach their callers.
  ApiResponse again = test::runSync(api().get(QStringLiteral("/api/app_config")));
  // The fault is still set, so this is a real second 401, and the hook count below stays at one.
  EXPECT_EQ(again.errorCode, 401);
  EXPECT_EQ(hookRuns, 1);
}

TEST_F(ApiClientTest, TheAppLogHoldsNoTokenSigningStringOrSecret) {
  LoggerController::preInit();
  const QString logPath = dir.file(QStringLiteral("app.log"));
  LoggerController::init(logPath);
  LoggerController::postInit(true);
  signIn(QStringLiteral("secret-token-value-42"));
  test::runSync(api().get(QStringLiteral("/api/app_config")));
  test::runSync(api().post(QStringLiteral("/api/update_version"), Json{{"version", "1.0.0"}}));
  // The logger is shut down before the file is opened, so the test does not read a log that is
  // still being written.
  LoggerController::resetForTesting();

  QFile file(logPath);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString log = QString::fromUtf8(file.readAll());
  // Stops here if nothing was logged, because an empty file would pass the checks for absent
  // secrets.
  ASSERT_TRUE(log.contains(QStringLiteral("/api/app_config"))) << "the requests are logged";
  EXPECT_TRUE(log.contains(QStringLiteral("Authorization: <masked>")));
  // The last value, channel followed by app key, is how the signing string begins; finding it
  // would mean that string was logged, even if the secret at its end was cut off.
  for (const QString& secret : {QStringLiteral("secret-token-value-42"), settings.signingSecret, settings.responseKey,
                                settings.responseIv, QStringLiteral("guanwang") + settings.appKey}) {
    EXPECT_FALSE(log.contains(secret)) << secret.toStdString();
  }
}

// The admin key: a new one at every start, in a file only this user can read
// (in a folder closed to others), gone when the service ends; by default or
// where --admin-key-file says.
TEST(ReferenceServiceAdmin, TheKeyFileIsTheUsersAloneAndLastsAsLongAsTheService) {
  test::TempDir dir;
  const QString given = dir.file(QStringLiteral("admin-key"));
  const struct {
    const char* name;
    QStringList arguments;
  } cases[] = {{"default place", {}}, {"given path", {QStringLiteral("--admin-key-file"), given}}};
  QList<QByteArray> keys;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the inner block because the service ends at that block's closing brace, and
    // the path is needed afterwards to see that the file is gone.
    QString file;
    {
      test::ReferenceServiceProcess service(QStringLiteral(QUORVEL_SERVICE_BINARY),
                                            QStringLiteral(QUORVEL_DEMO_SETTINGS), c.arguments);
      ASSERT_TRUE(service.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
      file = service.adminKeyFile();
      ASSERT_FALSE(file.isEmpty()) << "the service names its admin key file after its base URL";
      if (!c.arguments.isEmpty()) EXPECT_EQ(file, given);
      EXPECT_EQ(modeOf(file), 0600);
      // No group or other bit may be set: 0700 passes, 0755 leaves 055. A missing folder gives -1
      // and fails as well, since all bits are then set.
      EXPECT_EQ(modeOf(QFileInfo(file).absolutePath()) & 077, 0);
      EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$"))
                      .match(QString::fromLatin1(service.adminKey()))
                      .hasMatch());
      keys << service.adminKey();
      EXPECT_EQ(service.adminCall(service.adminKey(), "GET", QStringLiteral("/__admin/requests")).status, 200);
    }
    EXPECT_FALSE(QFileInfo::exists(file));
  }
  // Keys from two separate starts. value() gives an empty array for a missing index, so two
  // missing keys would compare equal and fail.
  EXPECT_NE(keys.value(0), keys.value(1));
}

// Without the key, or with another, every admin call is answered 401 with a
// JSON error and changes nothing: no fault, no token, no update answer, the
// request log neither read nor emptied.
TEST_F(ApiClientTest, AdminCallsWithoutTheKeyAreRefusedAndChangeNothing) {
  // The first of four client requests that the log is expected to hold at the end; a DELETE that
  // got through would remove it.
  ASSERT_EQ(test::runSync(api().get(QStringLiteral("/api/app_config"))).errorCode, 0);
  const QByteArray key = service.adminKey();
  ASSERT_EQ(key.size(), 64);
  QByteArray otherKey = key;
  // Changes only the last character, so the wrong key has the right length and differs as late as
  // possible.
  otherKey.back() = otherKey.back() == 'a' ? 'b' : 'a';
  // The longer and the shorter key catch a comparison that looks only at a common beginning.
  const struct {
    const char* name;
    QByteArray key;
  } keys[] = {{"no key", QByteArray()},
              {"another key", otherKey},
              {"the key and more", key + "0"},
              {"a prefix of the key", key.left(32)}};
  // Each call would leave a trace if it were carried out: an emptied log, a fault on app_config, a
  // known token or a different update answer. The checks after the loop look for these one by one.
  const struct {
    QByteArray method;
    QString path;
    Json body;
  } calls[] = {
      {"GET", QStringLiteral("/__admin/requests"), nullptr},
      {"DELETE", QStringLiteral("/__admin/requests"), nullptr},
      {"POST", QStringLiteral("/__admin/fault"), {{"path", "/api/app_config"}, {"code", 5001}, {"msg", "planted"}}},
      {"POST", QStringLiteral("/__admin/tokens"), {{"token", "tok-planted"}}},
      {"POST", QStringLiteral("/__admin/update"), {{"mode", "none"}}},
      {"GET", QStringLiteral("/__admin/code?account=13800000000"), nullptr},
  };
  for (const auto& k : keys) {
    for (const auto& call : calls) {
      SCOPED_TRACE(std::string(k.name) + ": " + call.method.toStdString() + " " + call.path.toStdString());
      const reference::AdminReply reply = service.adminCall(k.key, call.method, call.path, call.body);
      EXPECT_EQ(reply.status, 401);
      ASSERT_TRUE(reply.body.is_object());
      EXPECT_TRUE(reply.body.contains("error") && reply.body["error"].is_string());
      // Exactly one member, so a refusal cannot carry log entries or a code along with its error.
      EXPECT_EQ(reply.body.size(), 1u) << reply.body.dump();
    }
  }

  ApiResponse config = test::runSync(api().get(QStringLiteral("/api/app_config")));
  EXPECT_EQ(config.errorCode, 0) << "no fault was set";
  ApiResponse update = test::runSync(api().post(QStringLiteral("/api/update_version"), Json{{"version", "1.0.0"}}));
  EXPECT_EQ(update.data->value("has_update", 0), 1) << "the update answer still compares versions";
  // The very token the refused call tried to register; had it got through, the next request would
  // succeed.
  useToken(QStringLiteral("tok-planted"));
  api().setUnauthorizedHook([]() -> QCoro::Task<> { co_return; });
  api().setNavigator([](const QString&) {});
  EXPECT_EQ(test::runSync(api().get(QStringLiteral("/api/app_config"))).errorCode, 401) << "the token is unknown";
  const Json log = service.admin("GET", QStringLiteral("/__admin/requests"));
  ASSERT_TRUE(log.is_array());
  // Two plain app_config requests, the update request and the one with the planted token. The 24
  // refused calls add nothing.
  EXPECT_EQ(log.size(), 4u) << "the log was kept, and admin calls are not in it";

  // With the key the same call works.
  service.fault({{"path", "/api/app_config"}, {"code", 5001}, {"msg", "planted"}});
  // The same fault spec as in the refused call, so it was the key that made the difference and not
  // the request.
  EXPECT_EQ(test::runSync(api().get(QStringLiteral("/api/app_config"))).errorCode, 5001);
}

// The request log tells what was sent without the secrets: passwords and
// one-time codes of the account calls read "<masked>", a bearer token shows
// as its fingerprint.
TEST_F(ApiClientTest, TheRequestLogHoldsNoPasswordCodeOrToken) {
  const std::string account = "13800001234";
  const std::string password = "Pa55-word-in-no-log";
  // Requests a code through the client, then reads it back through the admin interface, since no
  // message is really delivered. It uses EXPECT because ASSERT cannot be used in a function that
  // returns a value; a missing code comes back empty and is caught by the length check below.
  auto code = [this, &account] {
    EXPECT_EQ(test::runSync(api().post(QStringLiteral("/api/send_code"), Json{{"account", account}})).errorCode, 0);
    const Json answer =
        service.admin("GET", QStringLiteral("/__admin/code?account=") + QString::fromStdString(account));
    return answer.value("code", std::string());
  };
  const std::string signUpCode = code();
  ASSERT_EQ(signUpCode.size(), 6u);
  ApiResponse r = test::runSync(api().post(QStringLiteral("/api/register_code"),
                                           Json{{"account", account}, {"pwd", password}, {"code", signUpCode}}));
  ASSERT_EQ(r.errorCode, 0) << r.toString().toStdString();
  r = test::runSync(api().post(QStringLiteral("/api/login_pwd"), Json{{"account", account}, {"pwd", password}}));
  ASSERT_EQ(r.errorCode, 0) << r.toString().toStdString();
  const std::string passwordToken = r.data->value("token", std::string());
  const std::string signInCode = code();
  r = test::runSync(api().post(QStringLiteral("/api/login_code"), Json{{"account", account}, {"code", signInCode}}));
  ASSERT_EQ(r.errorCode, 0) << r.toString().toStdString();
  const std::string codeToken = r.data->value("token", std::string());
  ASSERT_FALSE(passwordToken.empty() || codeToken.empty());
  // Puts the token into the session so that the next request carries it, giving the log a bearer
  // header to mask.
  useToken(QString::fromStdString(passwordToken));
  r = test::runSync(api().get(QStringLiteral("/api/get_userinfo")));
  ASSERT_EQ(r.errorCode, 0) << r.toString().toStdString();

  const Json log = service.admin("GET", QStringLiteral("/__admin/requests"));
  const std::string text = log.dump();
  // The codes are searched with their quotes, because six bare digits could turn up inside a
  // longer number such as a time. Codes within request bodies are covered by the whole-body
  // comparison below.
  for (const std::string& secret : {password, passwordToken, codeToken, "\"" + signUpCode + "\"",
                                    "\"" + signInCode + "\"", service.adminKey().toStdString()}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  std::map<std::string, Json> byPath;
  // A later entry replaces an earlier one for the same path. Only send_code was posted twice, with
  // the same body both times.
  for (const Json& entry : log) byPath[entry.value("path", std::string())] = entry;
  // The account stays readable; only the password and the code are replaced.
  const struct {
    const char* path;
    Json body;
  } bodies[] = {
      {"/api/send_code", {{"account", account}}},
      {"/api/register_code", {{"account", account}, {"pwd", "<masked>"}, {"code", "<masked>"}}},
      {"/api/login_pwd", {{"account", account}, {"pwd", "<masked>"}}},
      {"/api/login_code", {{"account", account}, {"code", "<masked>"}}},
  };
  for (const auto& b : bodies) {
    SCOPED_TRACE(b.path);
    ASSERT_TRUE(byPath.count(b.path));
    // Parsing without exceptions turns a body that is not JSON into a discarded value, which fails
    // the comparison but does not abort the test.
    EXPECT_EQ(Json::parse(byPath[b.path]["body"].get<std::string>(), nullptr, false), b.body);
  }
  EXPECT_EQ(byPath["/api/get_userinfo"]["headers"]["Authorization"],
            maskedBearer(QString::fromStdString(passwordToken)));
}

// The log keeps the last 500 requests, and the first 16 KiB of a body (cut
// before a character that does not fit whole), marked as cut.
TEST_F(ApiClientTest, TheRequestLogKeepsTheLastRequestsAndCutsLongBodies) {
  // Uses Qt's network classes directly, because the log is to be filled with arbitrary paths and a
  // body that is not JSON. It is declared before the replies, so they are destroyed first.
  QNetworkAccessManager nam;
  auto send = [&](const QString& path, const QByteArray& body = QByteArray()) {
    QNetworkRequest request(QUrl(service.baseUrl() + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("text/plain"));
    // A null body, the default, means GET. The caller owns the returned reply.
    return body.isNull() ? nam.get(request) : nam.post(request, body);
  };
  std::unique_ptr<QNetworkReply> first(send(QStringLiteral("/first")));
  // Waits for this request alone so that it is certainly the oldest entry in the log.
  ASSERT_TRUE(test::waitUntil([&] { return first->isFinished(); }));
  std::vector<std::unique_ptr<QNetworkReply>> batch;
  // With the first and the last request this makes 512, twelve more than the log keeps: "/first"
  // and eleven of these have to drop out.
  for (int i = 0; i < 510; ++i) batch.emplace_back(send(QStringLiteral("/batch")));
  ASSERT_TRUE(test::waitUntil(
      [&] { return std::all_of(batch.begin(), batch.end(), [](const auto& reply) { return reply->isFinished(); }); }));
  // "é" takes the bytes 16383 and 16384: the kept text ends before it.
  const QByteArray longBody = QByteArray(16383, 'a') + QByteArrayLiteral("\xC3\xA9") + QByteArray(20000, 'b');
  // 16 KiB is 16384 bytes, offsets 0 to 16383, so only the first half of the two-byte character
  // would fit and the cut falls one byte earlier. Sent after the batch has finished, to be the
  // newest entry.
  std::unique_ptr<QNetworkReply> last(send(QStringLiteral("/last"), longBody));
  ASSERT_TRUE(test::waitUntil([&] { return last->isFinished(); }));

  const Json log = service.admin("GET", QStringLiteral("/__admin/requests"));
  ASSERT_TRUE(log.is_array());
  EXPECT_EQ(log.size(), 500u);
  for (const Json& entry : log) EXPECT_NE(entry["path"], "/first");
  const Json& cut = log.back();
  EXPECT_EQ(cut["path"], "/last");
  // Compared as a plain condition so that a failure prints a size and not sixteen thousand
  // characters.
  EXPECT_TRUE(cut["body"] == std::string(16383, 'a')) << "kept " << cut["body"].dump().size() << " bytes (quoted)";
  EXPECT_EQ(cut.value("body_cut", false), true);
  // The full length as sent, 16383 + 2 + 20000 = 36385, not the length kept.
  EXPECT_EQ(cut.value("body_bytes", 0), longBody.size());
  // The oldest kept entry is a GET without a body, which must not carry the mark at all.
  EXPECT_FALSE(log.front().contains("body_cut"));
}
