/*
 * Prepares log folders in temporary directories and checks what the repository does to the app log
 * file and the core log file. Each test builds its own path resolver and runs init to completion
 * through runSync, so the results can be inspected right after. The last test also has a live
 * logger writing to the app file when init empties it.
 */
#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"
#include "orv_singbox_plugin/features/log/log_repository.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

void writeText(const QString& path, const QByteArray& text) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(text);
}

}  // namespace

TEST(LogRepository, CreatesTheFolderAndEmptiesBothFiles) {
  test::TempDir dir;
  LogPathResolver paths{dir.file(QStringLiteral("nested/support"))};
  auto created = test::runSync(LogRepositoryImpl(paths).init());
  ASSERT_TRUE(created.ok());
  EXPECT_TRUE(QFile::exists(paths.appFile()));
  EXPECT_TRUE(QFile::exists(paths.coreFile()));

  writeText(paths.appFile(), "old run\n");
  writeText(paths.coreFile(), "old core\n");
  ASSERT_TRUE(test::runSync(LogRepositoryImpl(paths).init()).ok());
  EXPECT_TRUE(readAll(paths.appFile()).isEmpty());
  EXPECT_TRUE(readAll(paths.coreFile()).isEmpty());
}

TEST(LogRepository, FailureIsAValueWithItsTextForm) {
  test::TempDir dir;
  writeText(dir.file(QStringLiteral("file")), "x");
  // "file" is a plain file here, so no folder can be created beneath it and init has to fail.
  LogPathResolver paths{dir.file(QStringLiteral("file/below"))};
  auto r = test::runSync(LogRepositoryImpl(paths).init());
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().toString().startsWith(QStringLiteral("LogFailure.unexpected(error: ")));
}

TEST(LogRepository, EntriesAfterTheFileIsEmptiedContinueWithoutAGap) {
  test::TempDir dir;
  LogPathResolver paths{dir.path()};
  LoggerController::init(paths.appFile());
  Logger log(QStringLiteral("bootstrap"));
  log.info(QStringLiteral("a line written before the files are prepared"));
  ASSERT_TRUE(test::runSync(LogRepositoryImpl(paths).init()).ok());
  log.info(QStringLiteral("first line after"));
  QByteArray content = readAll(paths.appFile());
  LoggerController::resetForTesting();
  // A writer that kept its old offset after the file was cut to zero would leave a hole, which
  // reads back as zero bytes before the new line.
  EXPECT_FALSE(content.contains('\0'));
  EXPECT_FALSE(content.contains("before the files"));
  EXPECT_TRUE(content.contains("bootstrap: first line after"));
}
