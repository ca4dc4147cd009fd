// The web views over the real engine (the module beside the test), against
// pages served on loopback: the bridge and its origin, scripts, load
// failures, permissions and downloads.

#include "app/core/web/engine_web_views.h"
#include "app/core/web/loopback_pages.h"
#include "support/test_support.h"

#include <QDir>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

#if defined(__SANITIZE_ADDRESS__)
// The engine's browser side runs in this process. Qt WebEngine 6.4 itself
// frees an object through a base of another size (in ~WebContentsAdapter) and
// leaves allocations behind at exit, its own and those of the font cache it
// fills (fontconfig, whose frames the sanitizer cannot walk past); none is
// this program's, so the sanitizer build lets those pass here and checks the rest.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\n"; }
#endif

namespace quorvel {
namespace {

using test::LoopbackPages;

// The engine's first page starts its processes: allow for a slow machine.
constexpr int loadTimeoutMs = 60000;

const QByteArray html = "text/html; charset=utf-8";

// Tells by its title whether the bridge is there, and posts through it twice
// (a text, then nothing).
const QByteArray bridgePage = R"(<!doctype html><html><head><script>
  if (window.QuorvelBridge && typeof window.QuorvelBridge.postMessage === "function") {
    QuorvelBridge.postMessage("hello from " + location.pathname);
    QuorvelBridge.postMessage();
    document.title = "bridge";
  } else {
    document.title = "no bridge";
  }
</script></head><body>bridge page</body></html>)";

// Talks to the web channel's transport directly, the way a page that is not
// given the bridge could: asks for the objects, then calls every "post" it
// finds with "forged". "answered" once the program has replied to the call.
const QByteArray forgingPage = R"(<!doctype html><html><head><script>
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) {
    document.title = "no transport";
  } else {
    transport.onmessage = function(event) {
      var reply = JSON.parse(event.data);
      if (reply.id === 0) {
        var id = 1;
        Object.keys(reply.data).forEach(function(name) {
          reply.data[name].methods.forEach(function(method) {
            if (method[0] === "post") {
              transport.send(JSON.stringify({type: 6, object: name, method: method[1], args: ["forged"], id: id++}));
            }
          });
        });
        document.title = id > 1 ? "sent" : "nothing to call";
      } else if (reply.id === 1) {
        document.title = "answered";
      }
    };
    transport.send(JSON.stringify({type: 3, id: 0}));
  }
</script></head><body>forging page</body></html>)";

const QByteArray plainPage = "<!doctype html><html><head><title>plain</title></head><body>plain</body></html>";

const QByteArray notificationPage = R"(<!doctype html><html><head><script>
  Notification.requestPermission().then(function(answer) { document.title = answer; });
</script></head><body>asks for notifications</body></html>)";

const QByteArray downloadPage =
    R"(<!doctype html><html><head><title>download</title></head><body><a id="file" href="/report.bin" download>report</a></body></html>)";

QString titleOf(const WebView& view) { return view.widget()->property("title").toString(); }

class WebEngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A download the view failed to cancel would land in the downloads folder
    // of this home, which the test checks.
    home_ = new QTemporaryDir;
    qputenv("HOME", home_->path().toUtf8());
    qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("XDG_DOWNLOAD_DIR");
    views_ = new EngineWebViews;
  }
  static void TearDownTestSuite() {
    delete views_;
    views_ = nullptr;
  }

  void SetUp() override {
    pages_.add("/bridge", {html, bridgePage, {}});
    pages_.add("/forge", {html, forgingPage, {}});
    pages_.add("/plain", {html, plainPage, {}});
    pages_.add("/notify", {html, notificationPage, {}});
    pages_.add("/download", {html, downloadPage, {}});
    pages_.add("/report.bin", {"application/octet-stream", QByteArray(256 * 1024, 'r'),
                               "Content-Disposition: attachment; filename=\"report.bin\"\r\n"});
    window_.resize(800, 600);
    window_.show();
    view_ = views_->create(&window_);
    ASSERT_NE(view_, nullptr) << views_->unavailableReason().toStdString();
    view_->widget()->resize(800, 600);
    view_->widget()->show();
  }

  QUrl at(const char* host, const char* path) const {
    return QUrl(QStringLiteral("http://%1:%2%3").arg(QLatin1String(host)).arg(pages_.port()).arg(QLatin1String(path)));
  }
  QUrl local(const char* path) const { return at("127.0.0.1", path); }

  // Loads `url` and waits for the view to finish it.
  bool loadAndWait(const QUrl& url) {
    QSignalSpy finished(view_.get(), &WebView::loadFinished);
    view_->load(url);
    return test::waitUntil([&] { return !finished.isEmpty(); }, loadTimeoutMs) &&
           finished.takeLast().value(0).toUrl() == url;
  }
  bool waitForTitle(const QString& title) {
    return test::waitUntil([&] { return titleOf(*view_) == title; }, loadTimeoutMs);
  }

  static QTemporaryDir* home_;
  static EngineWebViews* views_;
  LoopbackPages pages_;
  QWidget window_;
  std::unique_ptr<WebView> view_;
};

QTemporaryDir* WebEngineTest::home_ = nullptr;
EngineWebViews* WebEngineTest::views_ = nullptr;

TEST_F(WebEngineTest, ALoadReportsItsStartProgressAndTheAddressItEndedOn) {
  QSignalSpy started(view_.get(), &WebView::loadStarted);
  QSignalSpy progress(view_.get(), &WebView::loadProgress);
  QSignalSpy failed(view_.get(), &WebView::loadFailed);
  ASSERT_TRUE(loadAndWait(local("/plain")));
  EXPECT_EQ(view_->url(), local("/plain"));
  EXPECT_GE(started.size(), 1);
  ASSERT_FALSE(progress.isEmpty());
  EXPECT_EQ(progress.last().value(0).toInt(), 100);
  EXPECT_TRUE(failed.isEmpty());
  EXPECT_TRUE(waitForTitle(QStringLiteral("plain")));
}

TEST_F(WebEngineTest, ThePageOnTheBridgeOriginPostsAndTheSamePageElsewhereHasNoBridge) {
  QSignalSpy messages(view_.get(), &WebView::messageReceived);
  view_->exposeBridge(QStringLiteral("QuorvelBridge"), QStringLiteral("postMessage"), local("/"));

  ASSERT_TRUE(loadAndWait(local("/bridge")));
  ASSERT_TRUE(waitForTitle(QStringLiteral("bridge")));
  ASSERT_TRUE(test::waitUntil([&] { return messages.size() >= 2; }, loadTimeoutMs));
  EXPECT_EQ(messages.at(0).value(0).toString(), QStringLiteral("hello from /bridge"));
  EXPECT_EQ(messages.at(0).value(1).toUrl(), local("/bridge"));
  EXPECT_EQ(messages.at(1).value(0).toString(), QString());
  EXPECT_EQ(messages.at(1).value(1).toUrl(), local("/bridge"));
  messages.clear();

  // The same server under another host name is another origin.
  ASSERT_TRUE(loadAndWait(at("localhost", "/bridge")));
  ASSERT_TRUE(waitForTitle(QStringLiteral("no bridge")));
  EXPECT_EQ(pages_.requests("/bridge"), 2);
  QTest::qWait(300);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WebEngineTest, MessagesSentPastTheBridgeCountOnlyOnTheBridgeOrigin) {
  QSignalSpy messages(view_.get(), &WebView::messageReceived);
  view_->exposeBridge(QStringLiteral("QuorvelBridge"), QStringLiteral("postMessage"), local("/"));

  // On the bridge's own origin the channel carries them: the page reaches it.
  ASSERT_TRUE(loadAndWait(local("/forge")));
  ASSERT_TRUE(waitForTitle(QStringLiteral("answered")));
  ASSERT_TRUE(test::waitUntil([&] { return !messages.isEmpty(); }, loadTimeoutMs));
  EXPECT_EQ(messages.at(0).value(0).toString(), QStringLiteral("forged"));
  messages.clear();

  // Elsewhere the program answers the call and drops the message.
  ASSERT_TRUE(loadAndWait(at("localhost", "/forge")));
  ASSERT_TRUE(waitForTitle(QStringLiteral("answered")));
  QTest::qWait(300);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WebEngineTest, AFrameFromAnotherOriginOnTheBridgePageCannotPost) {
  QSignalSpy messages(view_.get(), &WebView::messageReceived);
  view_->exposeBridge(QStringLiteral("QuorvelBridge"), QStringLiteral("postMessage"), local("/"));
  // The frame tries both ways in, then tells the server how far it got.
  const QByteArray frame = R"(<!doctype html><html><head><script>
    var reached = "none";
    if (window.QuorvelBridge) { QuorvelBridge.postMessage("from the frame's bridge"); reached = "bridge"; }
    var transport = window.qt && window.qt.webChannelTransport;
    if (transport) {
      reached += "-transport";
      transport.onmessage = function(event) {
        var reply = JSON.parse(event.data);
        if (reply.id !== 0) return;
        Object.keys(reply.data).forEach(function(name) {
          reply.data[name].methods.forEach(function(method) {
            if (method[0] === "post") {
              transport.send(JSON.stringify({type: 6, object: name, method: method[1], args: ["from the frame"], id: 1}));
            }
          });
        });
      };
      transport.send(JSON.stringify({type: 3, id: 0}));
    }
    fetch("/frame-" + reached);
  </script></head><body>frame</body></html>)";
  pages_.add("/frame", {html, frame, {}});
  pages_.add("/frame-none", {"text/plain", "ok", "Access-Control-Allow-Origin: *\r\n"});
  pages_.add("/frame-none-transport", {"text/plain", "ok", "Access-Control-Allow-Origin: *\r\n"});
  pages_.add("/framed", {html,
                         "<!doctype html><html><head><title>framed</title></head><body><iframe src=\"" +
                             at("localhost", "/frame").toString().toUtf8() + "\"></iframe></body></html>",
                         {}});
  ASSERT_TRUE(loadAndWait(local("/framed")));
  ASSERT_TRUE(test::waitUntil(
      [&] { return pages_.requests("/frame-none") + pages_.requests("/frame-none-transport") > 0; }, loadTimeoutMs));
  // Neither the bridge nor the channel's transport reaches a subframe.
  EXPECT_EQ(pages_.requests("/frame-none"), 1);
  QTest::qWait(500);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(WebEngineTest, AScriptRunsInThePage) {
  ASSERT_TRUE(loadAndWait(local("/plain")));
  view_->runScript(QStringLiteral("document.title = 'set by ' + location.pathname;"));
  EXPECT_TRUE(waitForTitle(QStringLiteral("set by /plain")));
}

TEST_F(WebEngineTest, AnAddressNobodyAnswersFailsWithADescription) {
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closedPort = probe.serverPort();
  }
  QSignalSpy failed(view_.get(), &WebView::loadFailed);
  QSignalSpy finished(view_.get(), &WebView::loadFinished);
  view_->load(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(closedPort)));
  ASSERT_TRUE(test::waitUntil([&] { return !failed.isEmpty(); }, loadTimeoutMs));
  const QString description = failed.at(0).value(0).toString();
  // In words, with the engine's own name for it.
  EXPECT_TRUE(description.contains(QLatin1String("refused"))) << description.toStdString();
  EXPECT_TRUE(description.contains(QLatin1String("ERR_CONNECTION_REFUSED"))) << description.toStdString();
  EXPECT_TRUE(finished.isEmpty());
}

TEST_F(WebEngineTest, PermissionsAreDeniedWithoutAHandlerAndOtherwiseAsTheHandlerAnswers) {
  struct Case {
    const char* name;
    std::optional<bool> answer;  // nullopt: no handler
    const char* title;
  };
  const Case cases[] = {
      {"no handler", std::nullopt, "denied"},
      {"granted", true, "granted"},
      {"denied", false, "denied"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view_ = views_->create(&window_);
    ASSERT_NE(view_, nullptr);
    std::vector<std::pair<QUrl, WebView::Permission>> asked;
    if (c.answer) {
      view_->setPermissionHandler([&asked, granted = *c.answer](const QUrl& origin, WebView::Permission permission,
                                                                std::function<void(bool)> answer) {
        asked.emplace_back(origin, permission);
        answer(granted);
      });
    }
    ASSERT_TRUE(loadAndWait(local("/notify")));
    EXPECT_TRUE(waitForTitle(QString::fromLatin1(c.title)));
    if (c.answer) {
      ASSERT_EQ(asked.size(), 1u);
      EXPECT_EQ(webOrigin(asked[0].first), webOrigin(local("/")));
      EXPECT_EQ(asked[0].second, WebView::Permission::notifications);
    }
    view_.reset();
  }
}

TEST_F(WebEngineTest, APermissionCanBeAnsweredLater) {
  std::function<void(bool)> pending;
  view_->setPermissionHandler(
      [&pending](const QUrl&, WebView::Permission, std::function<void(bool)> answer) { pending = std::move(answer); });
  ASSERT_TRUE(loadAndWait(local("/notify")));
  ASSERT_TRUE(test::waitUntil([&] { return bool(pending); }, loadTimeoutMs));
  QTest::qWait(200);
  EXPECT_NE(titleOf(*view_), QStringLiteral("granted"));
  EXPECT_NE(titleOf(*view_), QStringLiteral("denied"));
  pending(true);
  EXPECT_TRUE(waitForTitle(QStringLiteral("granted")));
  // An answer that comes after the view is gone does nothing.
  view_.reset();
  pending(false);
}

TEST_F(WebEngineTest, ADownloadIsReportedWithItsAddressAndNothingIsSaved) {
  const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  ASSERT_TRUE(downloads.startsWith(home_->path())) << downloads.toStdString();
  QSignalSpy asked(view_.get(), &WebView::downloadRequested);
  ASSERT_TRUE(loadAndWait(local("/download")));
  view_->runScript(QStringLiteral("document.getElementById('file').click();"));
  ASSERT_TRUE(test::waitUntil([&] { return !asked.isEmpty(); }, loadTimeoutMs));
  EXPECT_EQ(asked.at(0).value(0).toUrl(), local("/report.bin"));
  QTest::qWait(500);
  EXPECT_EQ(asked.size(), 1);
  EXPECT_TRUE(QDir(downloads).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
  EXPECT_TRUE(QDir(home_->path()).entryList({QStringLiteral("report*")}, QDir::Files).isEmpty());
}

}  // namespace
}  // namespace quorvel
