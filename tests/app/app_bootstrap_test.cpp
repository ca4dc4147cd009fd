/*
 * Runs the application's start-up stages against a temporary folder and checks what they leave
 * behind. Most tests prepare files under a "support" folder, boot a scope whose directories point
 * there, then read the window, the log or the preference store from it. Order matters: files must
 * exist before the boot, and the window is checked only after a short wait that lets queued work
 * run. Other tests call single stages directly, and the last one carries a real connection through
 * to its abort.
 */
#include "app/app_bootstrap.h"
#include "app/core/network/api_client.h"
#include "app/core/network/api_interceptors.h"
#include "app/core/window/start_request.h"
#include "app/core/window/window_notifier.h"
#include "orv_singbox_plugin/features/config_option/data/config_options.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"
#include "orv_singbox_plugin/features/profile/data/profile_repository.h"
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"
#include "support/reference_service_process.h"
#include "support/test_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// Returned by value, so a test may change its own copy, as the unauthorized test does with
// serviceBaseUrl.
DeploymentSettings demoSettings() {
  auto r = DeploymentSettings::load(QStringLiteral(QUORVEL_CONFIG_DIR "/demo.json"));
  EXPECT_TRUE(r.ok());
  return r.value();
}

// Opening creates the file or truncates it, but not its folder, so callers run mkpath first. The
// bytes are flushed when f closes at the end of the scope, before the caller goes on to boot.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
}

// Suspends instead of blocking the thread, so other event loop work can run meanwhile. The timer
// lives in the coroutine frame and so outlasts the suspension.
QCoro::Task<> sleepFor(std::chrono::milliseconds ms) {
  QTimer t;
  t.setSingleShot(true);
  t.start(ms);
  co_await t;
}

struct BootstrapTest : ::testing::Test {
  test::TempDir dir;
  test::LogCapture log;
  // Runs before the members are destroyed, so the logger is reset while the log capture and the
  // temporary folder still exist.
  void TearDown() override { LoggerController::resetForTesting(); }

  // The overrides send the directories into this test's own folder. base and request are captured
  // by value, so the callback does not depend on the locals of boot().
  std::shared_ptr<AppScope> boot(StartRequest request = {}) {
    QString base = dir.file(QStringLiteral("support"));
    return test::runSync(AppBootstrap::lazyBootstrap(demoSettings(), [base, request](AppScope& scope) {
      scope.override(std::make_shared<AppDirectoriesHolder>(base));
      scope.override(std::make_shared<StartRequest>(request));
    }));
  }
};

}  // namespace

TEST_F(BootstrapTest, FreshInstallationStartsAndShowsTheFixedWindow) {
  auto scope = boot();
  auto& window = scope->get<WindowNotifier>();
  test::runSync(sleepFor(20ms));  // let the when-ready step run
  ASSERT_NE(window.window(), nullptr);
  EXPECT_TRUE(window.window()->isVisible());
  EXPECT_EQ(window.window()->windowTitle(), QStringLiteral("Quorvel"));
  EXPECT_EQ(window.window()->size(), QSize(395, 740));
  // Equal minimum and maximum sizes are what keep the user from resizing the window.
  EXPECT_EQ(window.window()->minimumSize(), window.window()->maximumSize());
  EXPECT_FALSE(window.window()->windowFlags() & Qt::WindowMaximizeButtonHint);

  QString base = dir.file(QStringLiteral("support"));
  EXPECT_TRUE(QFile::exists(base + QStringLiteral("/app.log")));
  EXPECT_TRUE(QFile::exists(base + QStringLiteral("/box.log")));
  EXPECT_TRUE(log.contains(QStringLiteral("[bootstrap] sb plugin bootstrap took [")));
  // A release installation logs no debug entries once the logger controller
  // stage has set the threshold.
  QFile app(base + QStringLiteral("/app.log"));
  app.open(QIODevice::ReadOnly);
  QByteArray content = app.readAll();
  EXPECT_TRUE(content.contains("[I] bootstrap: sb plugin bootstrap took ["));
  qsizetype postInit = content.indexOf("initializing [logger controller]");
  // indexOf gives -1 when the entry is absent. The two checks below split the content at this
  // offset, so the test stops here without a real one.
  ASSERT_GT(postInit, 0);
  EXPECT_TRUE(content.left(postInit).contains("[D] "));
  EXPECT_FALSE(content.mid(postInit).contains("[D] "));
  // The silent start tests turn debug_mode on and find this message with Enabled; here the
  // preference is left unset.
  EXPECT_FALSE(log.contains(QStringLiteral("silent start [Disabled]")));
}

TEST_F(BootstrapTest, SilentStartNeedsATrayToStayHidden) {
  QString base = dir.file(QStringLiteral("support"));
  QDir().mkpath(base);
  writeFile(base + QStringLiteral("/preferences.json"),
            R"({"silent_start": true, "debug_mode": true, "preferences_version": 1})");
  auto scope = boot();
  test::runSync(sleepFor(20ms));
  EXPECT_TRUE(log.contains(QStringLiteral("silent start [Enabled]")));
  // No tray on the offscreen platform: the window is shown anyway.
  EXPECT_TRUE(scope->get<WindowNotifier>().window()->isVisible());
  EXPECT_TRUE(log.contains(QStringLiteral("silent start ignored")));
}

TEST_F(BootstrapTest, MinimizedOnTheCommandLineIsASilentStart) {
  QString base = dir.file(QStringLiteral("support"));
  QDir().mkpath(base);
  writeFile(base + QStringLiteral("/preferences.json"), R"({"debug_mode": true, "preferences_version": 1})");
  // The preferences file has no silent_start, so the hidden start can come only from this request.
  auto scope = boot(StartRequest{true});
  EXPECT_TRUE(scope->get<WindowNotifier>().startsHidden());
  test::runSync(sleepFor(20ms));
  EXPECT_TRUE(log.contains(QStringLiteral("silent start [Enabled]")));
  // No tray on the offscreen platform: shown all the same, as for the preference.
  EXPECT_TRUE(scope->get<WindowNotifier>().window()->isVisible());
  EXPECT_TRUE(log.contains(QStringLiteral("silent start ignored")));
}

TEST_F(BootstrapTest, CorruptPreferencesNeverStopStartUp) {
  QString base = dir.file(QStringLiteral("support"));
  QDir().mkpath(base);
  writeFile(base + QStringLiteral("/preferences.json"), "\x00\x01garbage");
  auto scope = boot();
  // The failure shows up as a log entry while boot() still returns a scope, whose store reads
  // version 1 although the file supplied none.
  EXPECT_TRUE(log.contains(QStringLiteral("error initializing preferences")));
  EXPECT_EQ(scope->get<PreferenceStoreHandle>().store().get(QStringLiteral("preferences_version")),
            PreferenceValue(qint64(1)));
}

TEST_F(BootstrapTest, AnUncreatableSupportDirectoryStopsStartUp) {
  // A plain file holding the name keeps a folder of that name from being created.
  writeFile(dir.file(QStringLiteral("support")), "a file, not a folder");
  // A try block rather than EXPECT_THROW, because the message is checked too. FAIL() leaves the
  // test at once if nothing is thrown.
  try {
    boot();
    FAIL() << "start-up went on";
  } catch (const std::exception& e) {
    EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("cannot create the application-support directory")));
  }
  EXPECT_TRUE(log.contains(QStringLiteral("[directories] error initializing")));
}

TEST_F(BootstrapTest, AFailedSecondMigrationClearsTheStore) {
  auto store = PreferenceStore::open(dir.file(QStringLiteral("p.json")));
  // Done before writes are blocked, so the store has a key that the clearing must remove.
  ASSERT_TRUE(test::runSync(store->set(QStringLiteral("service-mode"), QStringLiteral("tun"))));
  // Writes now fail, so the migration cannot record its version.
  ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("p.json.tmp/x"))));
  test::runSync(AppBootstrap::migrateOrClear(*store));
  EXPECT_TRUE(store->keys().isEmpty());
}

TEST(AppBootstrapStages, TolerantStagesAreBoundedAndStrictOnesRethrow) {
  // A stage that hangs: given up on, it goes on until released.
  test::Hang slow;
  // False means the stage was given up on, not that it ended. The step still refers to the local
  // slow, so it is released before the test returns.
  EXPECT_FALSE(test::runSync(AppBootstrap::_safeInit(QStringLiteral("system tray"), [&slow] { return slow.step(); })));
  EXPECT_FALSE(slow.ended());
  EXPECT_TRUE(slow.release());
  auto failing = []() -> QCoro::Task<> {
    // Suspending first makes the exception come from a resumed coroutine, not from the initial
    // call.
    co_await sleepFor(1ms);
    throw std::runtime_error("broken");
  };
  EXPECT_THROW(test::runSync(AppBootstrap::_init(QStringLiteral("device info"), failing)), std::runtime_error);
  EXPECT_TRUE(test::runSync(AppBootstrap::_safeInit(QStringLiteral("fine"), []() -> QCoro::Task<> { co_return; })));
}

TEST_F(BootstrapTest, AnUnauthorizedReplyAbortsTheConnection) {
  test::ReferenceServiceProcess service(QStringLiteral(QUORVEL_SERVICE_BINARY),
                                        QStringLiteral(QUORVEL_CONFIG_DIR "/demo.json"));
  // This state is shared across the process, so it is reset both before and after the test.
  UnauthorizedInterceptor::resetForTesting();
  DeploymentSettings settings = demoSettings();
  // Set before the bootstrap, which takes the settings as an argument; this is why boot(), with
  // its fixed demo settings, is not used.
  settings.serviceBaseUrl = service.baseUrl();
  const QString base = dir.file(QStringLiteral("support"));
  auto scope = test::runSync(AppBootstrap::lazyBootstrap(settings, [base](AppScope& s) {
    s.override(std::make_shared<AppDirectoriesHolder>(base));
  }));
  AppBootstrap::installUnauthorizedHook(*scope);

  // A running connection: a direct-only profile through the mixed port.
  auto& options = scope->get<ConfigOptions>();
  test::runSync(options.serviceMode().update(singbox::ServiceMode::proxy));
  QTcpServer probe;
  // Port 0 lets the system pick a free port. The number is read before close(), after which
  // serverPort() would give 0, and closing frees the port for the connection.
  probe.listen(QHostAddress::LocalHost, 0);
  const qint64 port = probe.serverPort();
  probe.close();
  test::runSync(options.mixedPort().update(port));
  const QString document = QStringLiteral(
      R"({"outbounds":[{"type":"selector","tag":"select","outbounds":["direct"]},{"type":"direct","tag":"direct"}]})");
  ASSERT_TRUE(test::runSync(scope->get<ProfileRepositoryImpl>().addByContent(document, true, QStringLiteral("p"))).ok());
  auto& connection = scope->get<ConnectionNotifier>();
  ASSERT_TRUE(test::waitUntil([&] { return !connection.value().isLoading(); }));
  test::runSync(connection.toggleConnection());
  // Being connected is required first; otherwise the final wait for disconnected could pass
  // without anything having been aborted.
  ASSERT_TRUE(test::waitUntil([&] { return connection.value().is(ConnectionStatus::Kind::connected); }))
      << connection.value().toString().toStdString();

  // Set up only once the connection runs, and for the same path as the request below, so that this
  // request meets the 401.
  service.admin("POST", QStringLiteral("/__admin/fault"),
                Json{{"path", "/api/app_config"}, {"http_status", 401}, {"code", 401}, {"msg", "登录已失效"}});
  ApiResponse reply = test::runSync(scope->get<ApiClient>().get(QStringLiteral("/api/app_config")));
  EXPECT_EQ(reply.errorCode, 401);
  // The reply may arrive before the connection has ended, so the status is waited for rather than
  // read once.
  EXPECT_TRUE(test::waitUntil([&] { return connection.value().is(ConnectionStatus::Kind::disconnected); }))
      << connection.value().toString().toStdString();
  UnauthorizedInterceptor::resetForTesting();
}
