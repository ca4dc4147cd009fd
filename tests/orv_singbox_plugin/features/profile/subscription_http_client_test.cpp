// Subscription downloads from a local HTTP server: the client's headers and
// retries, and the repository's handling of what it downloads.

#include "orv_singbox_plugin/features/profile/data/subscription_http_client.h"
#include "orv_singbox_plugin/support/profile_fixture.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// The client is built with this text and the first test compares it whole with the header the
// server received, so the wording can change here alone.
const QString kAgent = QStringLiteral("Tavelnix/1.0 (windows) like ClashMeta v2ray sing-box");

// An HTTP server on 127.0.0.1 in its own thread, recording the requests.
class LocalServer {
 public:
  LocalServer() {
    // One request per connection: a kept-alive connection would hold a worker
    // (and so stop()) until the keep-alive time-out ran out.
    server_.set_keep_alive_max_count(1);
    server_.set_keep_alive_timeout(1);
    // Binding happens on the constructing thread, so port_ is settled before the listener thread
    // starts. It is negative when binding fails; the port_ > 0 test below then keeps the
    // constructor from spinning for a loop that never runs.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // bind_to_any_port already listens: connections queue until the loop runs.
    // stop() only ends a loop that has started, so wait for it.
    while (port_ > 0 && !server_.is_running()) std::this_thread::yield();
  }
  // stop() makes listen_after_bind() return, which lets join() finish. Joining comes before the
  // members are destroyed because the thread still uses server_, and destroying a joinable
  // std::thread ends the process.
  ~LocalServer() {
    server_.stop();
    thread_.join();
  }
  httplib::Server& server() { return server_; }
  // The port is filled in before path is appended, so a percent sequence in path is never taken
  // for a placeholder. path must bring its own leading slash.
  QString url(const QString& path) const { return QStringLiteral("http://127.0.0.1:%1").arg(port_) + path; }
  int port() const { return port_; }

  // Handlers call this on the server's threads while the test reads on its own, hence the lock.
  void record(const httplib::Request& req) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(req);
  }
  // Returns a copy, so the test can look through it without holding the lock.
  std::vector<httplib::Request> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<httplib::Request> requests_;
};

// Three waits of 1 ms allow at most four attempts: the first request and one after each wait.
SubscriptionHttpClient::Options quickRetries() {
  return {15s, {1ms, 1ms, 1ms}, 200ms};
}

// Members are destroyed in reverse order, so the client goes before the server it talks to, and
// target can use dir in its initializer.
struct SubscriptionHttpClientTest : ::testing::Test {
  test::LogCapture log;
  test::TempDir dir;
  LocalServer local;
  SubscriptionHttpClient client{kAgent, 0, quickRetries()};
  QString target = dir.file(QStringLiteral("out.json"));

  // A file that was never written reads as an empty array, which then fails the comparison with
  // the expected body.
  QByteArray downloaded() {
    QFile f(target);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
  }
};

}  // namespace

TEST_F(SubscriptionHttpClientTest, SendsUserAgentAndBasicAuthorizationAndGivesLowerCaseHeaders) {
  local.server().Get("/sub", [this](const httplib::Request& req, httplib::Response& res) {
    local.record(req);
    res.set_header("Subscription-Userinfo", "upload=1; download=2; total=3; expire=4");
    res.set_header("Profile-Title", "Title");
    res.set_content("body", "text/plain");
  });
  QString url = local.url(QStringLiteral("/sub"));
  url.insert(7, QStringLiteral("us%40er:p%3Ass@"));
  DownloadResponse response =
      test::runSync(client.download(QStringLiteral("  ") + url + QStringLiteral(" "), target)).value();

  EXPECT_EQ(response.status, 200);
  // The server sent mixed-case names; the lookup uses lower case, and each name maps to a list of
  // values.
  EXPECT_EQ(response.headers.value(QStringLiteral("subscription-userinfo")),
            QStringList{QStringLiteral("upload=1; download=2; total=3; expire=4")});
  EXPECT_EQ(response.headers.value(QStringLiteral("profile-title")), QStringList{QStringLiteral("Title")});
  EXPECT_EQ(downloaded(), QByteArray("body"));
  auto requests = local.requests();
  // Exactly one request also shows that a success is not repeated, and the assertion guards the
  // index below.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].get_header_value("User-Agent"), kAgent.toStdString());
  // The credentials are decoded before encoding: us%40er becomes us@er and p%3Ass becomes p:ss.
  // Basic authorization splits at the first colon, so the password may contain one.
  EXPECT_EQ(requests[0].get_header_value("Authorization"),
            "Basic " + QByteArray("us@er:p:ss").toBase64().toStdString());
}

TEST_F(SubscriptionHttpClientTest, RetriesRetryableStatusesThreeTimesOnly) {
  struct Case {
    int status;
    // How many requests are answered with status before the server starts to answer "ok".
    int failures;
    bool succeeds;
    size_t attempts;
  };
  // 503 twice succeeds on the third attempt and 429 three times on the fourth, the last one
  // allowed. 503 four times uses up the attempts. 404 and 401 would succeed if asked again, so a
  // single attempt shows that they are not retried.
  for (const Case& c : {Case{503, 2, true, 3}, Case{429, 3, true, 4}, Case{503, 4, false, 4}, Case{404, 1, false, 1},
                        Case{401, 1, false, 1}}) {
    // A new server per case starts the request list at zero and gives "/s" that case's handler.
    LocalServer server;
    // The counter is declared after the server and would be destroyed first; the handler's shared
    // copy keeps it alive until the server has stopped.
    auto count = std::make_shared<std::atomic<int>>(0);
    server.server().Get("/s", [&server, count, c](const httplib::Request& req, httplib::Response& res) {
      server.record(req);
      // The old value is compared: with two failures, requests see 0 and 1 and fail, then 2 and
      // succeed.
      if ((*count)++ < c.failures) {
        res.status = c.status;
        return;
      }
      res.set_content("ok", "text/plain");
    });
    const bool ok = test::runSync(client.download(server.url(QStringLiteral("/s")), target)).ok();
    EXPECT_EQ(ok, c.succeeds) << c.status << " x" << c.failures;
    EXPECT_EQ(server.requests().size(), c.attempts) << c.status << " x" << c.failures;
  }
}

TEST_F(SubscriptionHttpClientTest, ConnectionErrorsAreRetriedAndCancellationIsFinal) {
  const quint16 closed = test::freePort();
  EXPECT_FALSE(test::runSync(client.download(QStringLiteral("http://127.0.0.1:%1/x").arg(closed), target)).ok());
  // The third retry is logged, so a refused connection uses the same full set of retries as a
  // retryable status.
  EXPECT_TRUE(log.contains(QStringLiteral("retrying download (3)")));

  auto token = std::make_shared<CancelToken>();
  // Cancelled before the download begins, so a correct client sends nothing; the empty request
  // list below rules out both a first attempt and a retry.
  token->cancel();
  local.server().Get("/s", [this](const httplib::Request& req, httplib::Response& res) {
    local.record(req);
    res.set_content("ok", "text/plain");
  });
  EXPECT_FALSE(test::runSync(client.download(local.url(QStringLiteral("/s")), target, token)).ok());
  EXPECT_TRUE(local.requests().empty());
}

TEST_F(SubscriptionHttpClientTest, GoesThroughTheMixedPortOnlyWhenItAcceptsConnections) {
  local.server().Get("/s", [this](const httplib::Request& req, httplib::Response& res) {
    local.record(req);
    res.set_content("direct", "text/plain");
  });
  // Nothing listens on the port: the request goes directly.
  client.setProxyPort(test::freePort());
  EXPECT_TRUE(log.contains(QStringLiteral("setting proxy port: [")));
  test::runSync(client.download(local.url(QStringLiteral("/s")), target));
  EXPECT_EQ(downloaded(), QByteArray("direct"));

  // A listening port acts as the HTTP proxy: it sees the absolute URL.
  QTcpServer proxy;
  // Port 0 lets the system choose a free one, read back through serverPort().
  ASSERT_TRUE(proxy.listen(QHostAddress::LocalHost, 0));
  QByteArray seen;
  // Unlike LocalServer, this proxy has no thread of its own: its signals arrive while events are
  // processed during the download.
  QObject::connect(&proxy, &QTcpServer::newConnection, [&] {
    // One signal can stand for several waiting connections, so the queue is drained. A connection
    // that sends no data gets no reply.
    while (QTcpSocket* socket = proxy.nextPendingConnection()) {
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, &seen] {
        // The request head may arrive in pieces; the reply waits for the blank line that ends it.
        seen += socket->readAll();
        if (!seen.contains("\r\n\r\n")) return;
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n\r\nproxied");
        // Closes only after the pending reply has been written.
        socket->disconnectFromHost();
      });
    }
  });
  client.setProxyPort(proxy.serverPort());
  test::runSync(client.download(local.url(QStringLiteral("/s")), target));
  // The file still held "direct" from the first download, so this also shows that its content was
  // replaced.
  EXPECT_EQ(downloaded(), QByteArray("proxied"));
  EXPECT_TRUE(seen.startsWith("GET " + local.url(QStringLiteral("/s")).toUtf8() + " HTTP/1.1")) << seen.toStdString();
}

namespace {

struct SubscriptionRepositoryTest : ::testing::Test {
  test::LogCapture log;
  test::Installation app;
  LocalServer local;

  // The handler outlives this call, so it keeps its own copies of body and headers and gives the
  // same reply to every request for path.
  void serve(const std::string& path, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
    local.server().Get(path, [this, body, headers](const httplib::Request& req, httplib::Response& res) {
      local.record(req);
      for (const auto& [k, v] : headers) res.set_header(k, v);
      res.set_content(body, "application/json");
    });
  }
};

}  // namespace

namespace {

// A core that accepts every document and "writes" it by copying the
// temporary file unchanged. The real core accepts only plain JSON, so a body
// that starts with subscription header lines can be followed through the
// repository only with this one.
class AcceptingCore : public SingboxService {
 public:
  QStringList validated;
  void init() override {}
  QCoro::Task<CoreResult> setup(AppDirectories, bool) override { co_return CoreResult::success(); }
  // The document moves from tempPath to path, so the repository finds its config file there as
  // after a real validation. Its text is kept in validated for the test to compare.
  QCoro::Task<CoreResult> validateConfigByPath(QString path, QString tempPath, bool) override {
    QFile in(tempPath);
    in.open(QIODevice::ReadOnly);
    const QByteArray text = in.readAll();
    validated << QString::fromUtf8(text);
    QFile out(path);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(text);
    co_return CoreResult::success();
  }
  QCoro::Task<CoreResult> changeOptions(QString) override { co_return CoreResult::success(); }
  QCoro::Task<CoreResult> start(QString, bool) override { co_return CoreResult::success(); }
  QCoro::Task<CoreResult> stop() override { co_return CoreResult::success(); }
  QCoro::Task<CoreResult> restart(QString, bool) override { co_return CoreResult::success(); }
  QCoro::Task<CoreResult> urlTest(QString) override { co_return CoreResult::success(); }
  SingboxStatusFeed& watchStatus() override { return feed; }
  std::shared_ptr<ActiveGroupsFeed> watchActiveGroups() override { return nullptr; }
  SingboxStatusFeed feed;
};

}  // namespace

TEST_F(SubscriptionRepositoryTest, StoresARemoteProfileReadingMissingHeadersFromTheContent) {
  // The core and the client are declared before the repository that uses them, so they outlive it.
  AcceptingCore core;
  SubscriptionHttpClient http{kAgent, 0, quickRetries()};
  ProfileRepositoryImpl repository(app.db, app.paths, core, [&http]() -> SubscriptionHttpClient& { return http; });

  // The title is given only in this first line of the body, not among the response headers, and
  // the line makes the body something other than plain JSON.
  const std::string body = "//profile-title: From Content\n" + test::validDocument().toStdString();
  serve("/sub.json", body,
        {{"subscription-userinfo", "upload=1; download=2; total=30; expire=1700000000"},
         {"profile-web-page-url", "https://example.com/page"}});
  auto token = std::make_shared<CancelToken>();
  auto result = test::runSync(repository.addByUrl(local.url(QStringLiteral("/sub.json")), token, true));
  ASSERT_TRUE(result.ok()) << result.error().toString().toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("only [2] headers found")));
  // The download is handed to the core as it came, header lines included.
  EXPECT_EQ(core.validated, QStringList{QString::fromStdString(body)});

  auto rows = app.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].type, ProfileType::remote);
  EXPECT_EQ(rows[0].name, QStringLiteral("From Content"));
  EXPECT_EQ(rows[0].url, local.url(QStringLiteral("/sub.json")));
  EXPECT_EQ(rows[0].total, 30);
  EXPECT_EQ(rows[0].webPageUrl, QStringLiteral("https://example.com/page"));
  EXPECT_TRUE(rows[0].active);
  // The list has exactly one name, so no temporary file is left beside the stored one.
  EXPECT_EQ(app.configFiles(), QStringList{rows[0].id + QStringLiteral(".json")});

  // A part of the stored URL finds that profile, which is downloaded again.
  auto again = test::runSync(repository.addByUrl(local.url(QStringLiteral("/sub.js")), token, true));
  // The server has no handler for "/sub.js", so success means that the stored "/sub.json" was
  // fetched rather than the text passed in.
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(app.rows().size(), 1u);
  EXPECT_EQ(local.requests().size(), 2u);
}

TEST_F(SubscriptionRepositoryTest, AnUpdateKeepsTheRowAndRefreshesItsSubscription) {
  serve("/a", test::validDocument().toStdString(), {{"subscription-userinfo", "upload=1; download=2; total=3; expire=4"}});
  auto token = std::make_shared<CancelToken>();
  ASSERT_TRUE(test::runSync(app.repository.addByUrl(local.url(QStringLiteral("/a")), token, true)).ok());
  const ProfileEntry before = app.rows().at(0);
  // Upper case turns the path into "/A", which the server does not serve. Success therefore needs
  // both a match that ignores case and a download from the stored URL.
  ASSERT_TRUE(test::runSync(app.repository.addByUrl(local.url(QStringLiteral("/a")).toUpper(), token, true)).ok());
  EXPECT_TRUE(log.contains(QStringLiteral("profile with same url already exists, updating")));
  auto rows = app.rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, before.id);
  EXPECT_EQ(rows[0].name, before.name);
  EXPECT_EQ(local.requests().size(), 2u);
}

TEST_F(SubscriptionRepositoryTest, ABodyTheCoreRejectsIsInvalidConfigAndNothingIsStored) {
  serve("/bad", test::invalidDocument().toStdString(), {});
  auto result =
      test::runSync(app.repository.addByUrl(local.url(QStringLiteral("/bad")), std::make_shared<CancelToken>(), true));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ProfileFailure::Kind::invalidConfig);
  // The message begins with the place in the document that the core refused.
  EXPECT_TRUE(result.error().message.startsWith(QStringLiteral("outbounds[0].")));
  EXPECT_TRUE(app.rows().empty());
  for (const QString& f : app.configFiles()) EXPECT_FALSE(f.endsWith(QStringLiteral(".tmp.json")));
}
