#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace libcore {

enum class LogLevel { Trace, Debug, Info, Warn, Error, Fatal, Panic };

std::optional<LogLevel> logLevelFromName(std::string_view name);
std::string_view logLevelName(LogLevel level);

// The core's own log ("box.log"). One process-wide instance; lines below the
// current level are dropped. The file is opened in append mode so that the app
// may empty it while the core runs.
class BoxLogger {
 public:
  static BoxLogger& instance();

  void openFile(const std::filesystem::path& path);
  void setLevel(LogLevel level);
  LogLevel level() const;
  bool enabled(LogLevel level) const;

  void log(LogLevel level, std::string_view message);

 private:
  BoxLogger() = default;

  mutable std::mutex _mutex;
  LogLevel _level = LogLevel::Warn;
  std::ofstream _file;
};

void logTrace(std::string_view message);
void logDebug(std::string_view message);
void logInfo(std::string_view message);
void logWarn(std::string_view message);
void logError(std::string_view message);

}  // namespace libcore
