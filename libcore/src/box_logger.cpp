/*
 * Appends the core's messages to a log file and converts between levels and their names. The free
 * functions logTrace to logError all go to the one instance, whose mutex guards both the level and
 * the stream, so lines from several threads do not mix. Until openFile has succeeded, messages are
 * dropped silently.
 */
#include "box_logger.h"

#include <array>
#include <chrono>
#include <ctime>
#include <cstdio>

namespace libcore {
namespace {

// Both arrays are indexed by the LogLevel value, so their order must follow the enum: Warn is 3
// and gives "warn" and "WARN".
constexpr std::array<std::string_view, 7> kLevelNames = {"trace", "debug", "info", "warn",
                                                         "error", "fatal", "panic"};
constexpr std::array<std::string_view, 7> kLevelLabels = {"TRACE", "DEBUG", "INFO", "WARN",
                                                          "ERROR", "FATAL", "PANIC"};

std::string timestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // The remainder is the part below one second: 1700000000007 ms leaves 7, printed as "007".
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
#if defined(_WIN32)
  // The two functions take their arguments in opposite order; both fill the caller's struct
  // instead of a shared static one.
  localtime_s(&local, &seconds);
#else
  localtime_r(&seconds, &local);
#endif
  char text[40];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  char result[64];
  std::snprintf(result, sizeof result, "%.*s.%03d", static_cast<int>(length), text,
                static_cast<int>(millis));
  return result;
}

}  // namespace

// Compares exactly, so "Warn" gives nullopt.
std::optional<LogLevel> logLevelFromName(std::string_view name) {
  for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
    if (kLevelNames[i] == name) return static_cast<LogLevel>(i);
  }
  return std::nullopt;
}

std::string_view logLevelName(LogLevel level) { return kLevelNames[static_cast<int>(level)]; }

BoxLogger& BoxLogger::instance() {
  static BoxLogger logger;
  return logger;
}

// A second call switches to the new file. Nothing is thrown or returned on failure: the stream
// stays closed and log drops its lines.
void BoxLogger::openFile(const std::filesystem::path& path) {
  std::lock_guard lock(_mutex);
  if (_file.is_open()) _file.close();
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  _file.open(path, std::ios::out | std::ios::app);
}

void BoxLogger::setLevel(LogLevel level) {
  std::lock_guard lock(_mutex);
  _level = level;
}

LogLevel BoxLogger::level() const {
  std::lock_guard lock(_mutex);
  return _level;
}

// The answer may be outdated once the lock is released, so log tests both conditions again.
bool BoxLogger::enabled(LogLevel level) const {
  std::lock_guard lock(_mutex);
  return level >= _level && _file.is_open();
}

void BoxLogger::log(LogLevel level, std::string_view message) {
  std::lock_guard lock(_mutex);
  // Reads the members directly, since calling enabled here would lock the same non-recursive mutex
  // twice.
  if (level < _level || !_file.is_open()) return;
  _file << timestamp() << ' ' << kLevelLabels[static_cast<int>(level)] << ' ' << message << '\n';
  // Hands each line to the system at once, so that it is not lost in the stream's buffer if the
  // process dies.
  _file.flush();
}

void logTrace(std::string_view message) { BoxLogger::instance().log(LogLevel::Trace, message); }
void logDebug(std::string_view message) { BoxLogger::instance().log(LogLevel::Debug, message); }
void logInfo(std::string_view message) { BoxLogger::instance().log(LogLevel::Info, message); }
void logWarn(std::string_view message) { BoxLogger::instance().log(LogLevel::Warn, message); }
void logError(std::string_view message) { BoxLogger::instance().log(LogLevel::Error, message); }

}  // namespace libcore
