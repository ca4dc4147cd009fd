#pragma once
// LoggerController: the one dispatcher of log entries.
//
// Start order: preInit() (console only, everything logged) at the very start,
// init(appLogPath) once the directories are known (console + "app" file
// printer), postInit(debugMode) once the preferences are read (threshold "all"
// in debug mode, otherwise "info"). Entries below the threshold are dropped.
// Safe to call from any thread; entries are written in call order.

#include "log_entry.h"
#include "log_printers.h"

#include <QString>

#include <map>
#include <memory>
#include <mutex>

namespace quorvel {

class LoggerController {
 public:
  static void preInit();
  static void init(const QString& appLogPath);
  static void postInit(bool debugMode);
  // Replaces the console output (tests).
  static void setConsolePrinter(std::unique_ptr<LogPrinter> printer);

  static LogLevel threshold();
  static void onLog(const LogEntry& entry);
  // The path of the "app" file printer, empty before init.
  static QString appLogPath();
  // Puts the facility back to its state before preInit (tests).
  static void resetForTesting();

  // Routes Qt's messages (qDebug, qWarning, ...) to the "app" logger.
  static void installUnhandledErrorHandlers();
};

}  // namespace quorvel
