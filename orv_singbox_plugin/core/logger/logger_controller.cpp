/*
 * Keeps one process-wide State and passes each entry that meets the threshold to the console
 * printer and then to the file printers, under one mutex. preInit() and init() both drop the file
 * printers and reset the threshold to "all", so postInit() has to follow them for its choice to
 * last. Once installed, the Qt handler feeds Qt's messages into the same path through Logger.
 */
#include "logger_controller.h"

#include "logger.h"

#include <QtGlobal>

#include <atomic>

namespace quorvel {

namespace {

struct State {
  // Recursive because a printer may raise a Qt message while it writes; that message comes back
  // into onLog() on the same thread, which would deadlock on a plain mutex.
  std::recursive_mutex mutex;
  std::unique_ptr<LogPrinter> console;
  // Printer name -> file printer; exactly {"app"} after init.
  std::map<QString, std::unique_ptr<FileLogPrinter>> files;
  // Atomic, so that threshold() and the first test in onLog() need no lock.
  std::atomic<int> threshold{priority(LogLevel::all)};
  bool initialised = false;
};

State& state() {
  static State* s = new State();  // never destroyed: logging works until exit
  return *s;
}

// Set while this thread handles a Qt message. A message raised by the logging itself is then
// dropped instead of recursing without end; other threads are not held back.
thread_local bool inQtHandler = false;

void qtMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (inQtHandler) return;
  inQtHandler = true;
  switch (type) {
    case QtDebugMsg: Logger(QStringLiteral("app")).debug(message); break;
    case QtInfoMsg: Logger(QStringLiteral("app")).info(message); break;
    case QtWarningMsg: Logger(QStringLiteral("app")).warning(message); break;
    case QtCriticalMsg:
    // Qt aborts the program itself once the handler returns from a fatal message, so logging it is
    // all that is needed here.
    case QtFatalMsg: Logger::logUiError(QStringLiteral("Qt error"), message); break;
  }
  inQtHandler = false;
}

}  // namespace

void LoggerController::preInit() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.console) s.console = std::make_unique<ConsolePrinter>();
  s.files.clear();
  s.threshold = priority(LogLevel::all);
  s.initialised = true;
}

void LoggerController::init(const QString& appLogPath) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  if (!s.console) s.console = std::make_unique<ConsolePrinter>();
  // Needed before the emplace, which leaves an existing key alone: without it a second init()
  // would keep writing to the old path.
  s.files.clear();
  s.files.emplace(QStringLiteral("app"), std::make_unique<FileLogPrinter>(appLogPath));
  s.threshold = priority(LogLevel::all);
  s.initialised = true;
}

void LoggerController::postInit(bool debugMode) {
  state().threshold = priority(debugMode ? LogLevel::all : LogLevel::info);
}

void LoggerController::setConsolePrinter(std::unique_ptr<LogPrinter> printer) {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.console = std::move(printer);
}

LogLevel LoggerController::threshold() { return static_cast<LogLevel>(state().threshold.load()); }

void LoggerController::onLog(const LogEntry& entry) {
  auto& s = state();
  if (priority(entry.level) < s.threshold.load()) return;
  std::lock_guard lock(s.mutex);
  if (!s.initialised) {
    // Before preInit entries still reach the console.
    if (!s.console) s.console = std::make_unique<ConsolePrinter>();
  }
  // Null only after setConsolePrinter() was given null on an initialised controller; the console
  // then stays silent while files are still written.
  if (s.console) s.console->onLog(entry);
  for (auto& [name, printer] : s.files) printer->onLog(entry);
}

QString LoggerController::appLogPath() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.files.find(QStringLiteral("app"));
  return it == s.files.end() ? QString() : it->second->path();
}

void LoggerController::resetForTesting() {
  auto& s = state();
  std::lock_guard lock(s.mutex);
  s.files.clear();
  s.console.reset();
  s.threshold = priority(LogLevel::all);
  s.initialised = false;
}

void LoggerController::installUnhandledErrorHandlers() { qInstallMessageHandler(qtMessageHandler); }

}  // namespace quorvel
