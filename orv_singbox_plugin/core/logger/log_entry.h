#pragma once
// Severities and the record of one logger call.

#include <QString>

#include <chrono>
#include <optional>

namespace quorvel {

enum class LogLevel { all = 0, debug = 2, info = 4, warning = 8, error = 16, off = 100 };

inline int priority(LogLevel level) { return static_cast<int>(level); }

inline QString levelName(LogLevel level) {
  switch (level) {
    case LogLevel::all: return QStringLiteral("All");
    case LogLevel::debug: return QStringLiteral("Debug");
    case LogLevel::info: return QStringLiteral("Info");
    case LogLevel::warning: return QStringLiteral("Warning");
    case LogLevel::error: return QStringLiteral("Error");
    case LogLevel::off: return QStringLiteral("Off");
  }
  return {};
}

struct LogEntry {
  LogLevel level = LogLevel::info;
  QString message;
  QString loggerName;
  std::chrono::system_clock::time_point time;
  std::optional<QString> error;
  std::optional<QString> stackTrace;
};

// "HH:mm:ss.mmm" in local time, followed by three more digits of microseconds
// when those are not zero.
QString formatLogTime(std::chrono::system_clock::time_point time);

}  // namespace quorvel
