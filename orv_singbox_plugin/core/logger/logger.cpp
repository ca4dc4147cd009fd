/*
 * Stamps each message with a level, the logger's name and the current time, and hands it to
 * LoggerController. The level methods all go through log(), and the two static functions report as
 * errors of "app".
 */
#include "logger.h"

#include "logger_controller.h"

namespace quorvel {

void Logger::log(LogLevel level, const QString& message, std::optional<QString> error,
                 std::optional<QString> stack) const {
  // Checked before the entry is built, so a dropped message costs no clock reading or string
  // copies.
  if (priority(level) < priority(LoggerController::threshold())) return;
  LogEntry entry{level, message, name_, std::chrono::system_clock::now(), std::move(error), std::move(stack)};
  LoggerController::onLog(entry);
}

void Logger::debug(const QString& message) const { log(LogLevel::debug, message); }
void Logger::info(const QString& message) const { log(LogLevel::info, message); }
void Logger::warning(const QString& message, std::optional<QString> error, std::optional<QString> stack) const {
  log(LogLevel::warning, message, std::move(error), std::move(stack));
}
void Logger::error(const QString& message, std::optional<QString> error, std::optional<QString> stack) const {
  log(LogLevel::error, message, std::move(error), std::move(stack));
}

// The text is passed twice: inside the message for the console, which prints no errors, and as the
// error for the file.
void Logger::logUiError(const QString& kind, const QString& text) {
  Logger(QStringLiteral("app")).error(kind + QStringLiteral(": ") + text, text);
}

void Logger::logDispatcherError(const QString& text, std::optional<QString> stack) {
  Logger(QStringLiteral("app")).error(QStringLiteral("Unhandled async error: ") + text, text, std::move(stack));
}

}  // namespace quorvel
