// Start-up of the core service and of the application over a fresh or a
// damaged installation.

#include "app/app_bootstrap.h"
#include "orv_singbox_plugin/bootstrap.h"
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"
#include "orv_singbox_plugin/features/profile/data/profile_repository.h"
#include "orv_singbox_plugin/features/profile/notifier/active_profile.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Each test works on its own temporary directory, so one start-up never sees the files of another.
// TearDown resets the logger because its controller is process-wide; otherwise a later test would
// inherit the log file set up here.
struct PluginBootstrapTest : ::testing::Test {
  test::TempDir dir;
  test::LogCapture log;
  QString base = dir.file(QStringLiteral("support"));
  void TearDown() override { LoggerController::resetForTesting(); }

  void corruptDatabase() {
    QDir().mkpath(base);
    QFile f(QDir(base).filePath(QStringLiteral("db.sqlite")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Four kilobytes of the letter x carry no SQLite header, so the file exists but is refused as
    // a database.
    f.write(QByteArray(4096, 'x'));
  }
  // Reads the file anew on each call, so it shows what has been written so far; a missing file
  // gives an empty text.
  QString appLog() {
    QFile f(QDir(base).filePath(QStringLiteral("app.log")));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll());
  }
};

}  // namespace

TEST_F(PluginBootstrapTest, FreshInstallationRunsEveryStageInOrder) {
  AppScope scope(ScopeSettings{QStringLiteral("prod"), QStringLiteral("prod")});
  // The override has to precede the bootstrap, or the stages would work in the real application
  // directories.
  scope.override(std::make_shared<AppDirectoriesHolder>(base));
  test::runSync(SingboxBootstrap::lazyBootstrap(scope));

  for (const char* file : {"app.log", "box.log", "configs"}) EXPECT_TRUE(QDir(base).exists(QString::fromLatin1(file))) << file;
  EXPECT_TRUE(QFile::exists(QDir(base).filePath(QStringLiteral("db.sqlite"))));
  const QString text = appLog();
  // Each stage is searched from the position of the one before, so a stage logged too early is not
  // found and gives -1. Taking the maximum keeps that -1 out of "at", and the remaining stages are
  // still searched from the last good position.
  qsizetype at = 0;
  for (const char* stage : {"initializing [profile repository]", "initializing [active profile]", "initializing [sing-box]",
                            "sb plugin bootstrap took ["}) {
    const qsizetype found = text.indexOf(QString::fromLatin1(stage), at);
    EXPECT_GT(found, at) << stage;
    at = std::max(at, found);
  }
  EXPECT_TRUE(text.contains(QStringLiteral(" release\nwindows [")));
}

TEST_F(PluginBootstrapTest, CorruptDatabaseLeavesTheRepositoryReportingUnexpectedAndTheAppStarts) {
  corruptDatabase();
  auto settings = DeploymentSettings::load(QStringLiteral(QUORVEL_CONFIG_DIR "/demo.json"));
  ASSERT_TRUE(settings.ok());
  const QString root = base;
  // The callback receives the scope during start-up and puts the directories in place there. The
  // path is copied into a local first because a lambda cannot capture a data member by name.
  auto scope = test::runSync(AppBootstrap::lazyBootstrap(settings.value(), [root](AppScope& s) {
    s.override(std::make_shared<AppDirectoriesHolder>(root));
  }));
  ASSERT_NE(scope, nullptr);
  EXPECT_TRUE(appLog().contains(QStringLiteral("[active profile] error initializing")));

  // A document the core accepts, so that the add reaches the database.
  const QString document = QStringLiteral(R"({"outbounds":[{"type":"direct","tag":"direct"}]})");
  auto added =
      test::runSync(scope->get<ProfileRepositoryImpl>().addByContent(document, true, QStringLiteral("p")));
  ASSERT_FALSE(added.ok());
  // The database failure comes back as a value of the result and not as an exception.
  EXPECT_EQ(added.error().kind, ProfileFailure::Kind::unexpected);
  EXPECT_TRUE(scope->watch<ActiveProfile>()->value().hasError());
}
