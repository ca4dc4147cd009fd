/*
 * Follows log entries from a Logger to the console and to the log file, and checks the text each
 * of them receives. The format test calls the printers directly with a fixed time, while the
 * others go through LoggerController, whose static calls set up the file and the level threshold
 * for the whole process. That is why the fixture resets it after each test. Files are read back
 * right after logging, so an entry has to be on disk by the time the call returns.
 */
#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"
#include "support/test_support.h"

#include <QFile>
#include <QRegularExpression>

#include <sys/stat.h>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

LogEntry entryAt(LogLevel level, int micros) {
  // 2026-01-02 03:04:05 local time plus the given microseconds.
  std::tm tm{};
  // Years count from 1900 and months from 0, so 126 and 0 mean January 2026.
  tm.tm_year = 126;
  tm.tm_mon = 0;
  tm.tm_mday = 2;
  tm.tm_hour = 3;
  tm.tm_min = 4;
  tm.tm_sec = 5;
  // A negative value lets mktime work out whether daylight saving applies; a wrong fixed value
  // could shift the hour.
  tm.tm_isdst = -1;
  auto t = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::microseconds(micros);
  return LogEntry{level, QStringLiteral("hello"), QStringLiteral("ConnectionNotifier"), t, {}, {}};
}

QStringList fileLines(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  QString text = QString::fromUtf8(f.readAll());
  QStringList lines = text.split(QLatin1Char('\n'));
  // Text ending in a line break splits into one empty piece too many: "a\nb\n" gives three pieces
  // and is returned as two lines. An empty file gives an empty list.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

class LoggingTest : public ::testing::Test {
 protected:
  void TearDown() override { LoggerController::resetForTesting(); }
  test::TempDir dir;
};

}  // namespace

TEST(LogFormat, ConsoleAndFileLinesForEveryLevel) {
  // The fraction has three digits when the microseconds are whole milliseconds and six otherwise:
  // 7000 gives .007 and 123456 gives .123456. On the console the level is padded to eleven
  // characters, so that the names line up.
  struct Case { LogLevel level; int micros; const char* console; const char* file; };
  for (auto c : std::initializer_list<Case>{
           {LogLevel::debug, 7000, "03:04:05.007 [DEBUG]    [ConnectionNotifier] hello",
            "03:04:05.007 - [D] ConnectionNotifier: hello"},
           {LogLevel::info, 123456, "03:04:05.123456 [INFO]     [ConnectionNotifier] hello",
            "03:04:05.123456 - [I] ConnectionNotifier: hello"},
           {LogLevel::warning, 0, "03:04:05.000 [WARNING]  [ConnectionNotifier] hello",
            "03:04:05.000 - [W] ConnectionNotifier: hello"},
           {LogLevel::error, 999000, "03:04:05.999 [ERROR]    [ConnectionNotifier] hello",
            "03:04:05.999 - [E] ConnectionNotifier: hello"}}) {
    EXPECT_EQ(ConsolePrinter::formatLine(entryAt(c.level, c.micros)), QString::fromUtf8(c.console));
    EXPECT_EQ(FileLogPrinter::formatLine(entryAt(c.level, c.micros)), QString::fromUtf8(c.file));
  }
}

TEST_F(LoggingTest, ErrorAndStackGoToTheFileButOnlyTheStackToTheConsole) {
  test::LogCapture console;
  QString path = dir.file(QStringLiteral("app.log"));
  LoggerController::init(path);
  Logger(QStringLiteral("X")).warning(QStringLiteral("careful"), QStringLiteral("the error"), QStringLiteral("#0 frame"));
  Logger(QStringLiteral("X")).warning(QStringLiteral("plain"), QStringLiteral("only error"));

  QStringList lines = fileLines(path);
  // The first entry takes three lines, for message, error and stack; the second takes two, as it
  // has no stack.
  ASSERT_EQ(lines.size(), 5);
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" - [W] X: careful")));
  EXPECT_EQ(lines[1], QStringLiteral("the error"));
  EXPECT_EQ(lines[2], QStringLiteral("#0 frame"));
  EXPECT_TRUE(lines[3].endsWith(QStringLiteral("[W] X: plain")));
  EXPECT_EQ(lines[4], QStringLiteral("only error"));

  // The console shows both messages and the one stack, so it is a place where error texts do not
  // appear.
  ASSERT_EQ(console.lines().size(), 3);
  EXPECT_EQ(console.lines()[1], QStringLiteral("#0 frame"));
  EXPECT_FALSE(console.contains(QStringLiteral("only error")));

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // The mask removes the file type bits; what remains must allow reading and writing to the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(LoggingTest, ReleaseThresholdDropsDebugEntriesOnlyAfterPostInit) {
  test::LogCapture console;
  QString path = dir.file(QStringLiteral("app.log"));
  LoggerController::init(path);
  Logger log(QStringLiteral("T"));
  // Until postInit sets the threshold, debug entries are let through, so early start-up messages
  // are kept.
  log.debug(QStringLiteral("before"));
  LoggerController::postInit(false);
  log.debug(QStringLiteral("after"));
  log.info(QStringLiteral("info after"));

  EXPECT_TRUE(console.contains(QStringLiteral("before")));
  // The bracket is part of the search because "info after" also contains "after"; on the console a
  // message directly follows the bracket of the logger name.
  EXPECT_FALSE(console.contains(QStringLiteral("] after")));
  QString file = fileLines(path).join(QLatin1Char('\n'));
  EXPECT_TRUE(file.contains(QStringLiteral("T: before")));
  EXPECT_FALSE(file.contains(QStringLiteral("T: after")));
  EXPECT_TRUE(file.contains(QStringLiteral("T: info after")));

  // The threshold is not final: calling postInit again with true lets debug entries pass once
  // more.
  LoggerController::postInit(true);
  log.debug(QStringLiteral("debug again"));
  EXPECT_TRUE(console.contains(QStringLiteral("debug again")));
}

TEST_F(LoggingTest, QtMessagesAndStrayCoroutineErrorsReachTheAppLogger) {
  test::LogCapture console;
  LoggerController::preInit();
  LoggerController::installUnhandledErrorHandlers();
  qWarning("a qt warning");
  qCritical("a qt critical");
  // Called directly, as no coroutine is needed to check what is written for an error nobody
  // awaited.
  Logger::logDispatcherError(QStringLiteral("lost error"));
  EXPECT_TRUE(console.contains(QStringLiteral("[WARNING]  [app] a qt warning")));
  EXPECT_TRUE(console.contains(QStringLiteral("[ERROR]    [app] Qt error: a qt critical")));
  EXPECT_TRUE(console.contains(QStringLiteral("[app] Unhandled async error: lost error")));
  // The Qt message handler is process-wide, so the default one is put back before other tests run.
  qInstallMessageHandler(nullptr);
}
