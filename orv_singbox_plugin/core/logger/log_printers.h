#pragma once
// The two outputs of the logging facility.
//
// Console line: time, " ", "[LEVEL]" padded to 10, " [", logger, "] ", message;
//   a stack trace, when given, as a second output. Errors are not printed.
// File line:    time, " - ", "[L] ", logger, ": ", message; then the error's
//   text and the stack trace on lines of their own when given.

#include "log_entry.h"

#include <QString>

#include <cstdio>
#include <functional>
#include <memory>

namespace quorvel {

class LogPrinter {
 public:
  virtual ~LogPrinter() = default;
  virtual void onLog(const LogEntry& entry) = 0;
};

class ConsolePrinter : public LogPrinter {
 public:
  // Writes to `sink` (standard error by default).
  explicit ConsolePrinter(std::function<void(const QString&)> sink = {});
  void onLog(const LogEntry& entry) override;
  static QString formatLine(const LogEntry& entry);

 private:
  std::function<void(const QString&)> sink_;
};

// Appends to one file, opened on the first entry: created readable by the user
// only (mode 0600; on Windows a user-only ACL) and truncated
// (platform/atomic_file/user_only_file.h). The file is opened for appending,
// so a later truncation by the log repository leaves no gap of zero bytes;
// each entry is flushed so that a crash keeps everything logged before it.
class FileLogPrinter : public LogPrinter {
 public:
  explicit FileLogPrinter(QString path);
  ~FileLogPrinter() override;
  void onLog(const LogEntry& entry) override;
  static QString formatLine(const LogEntry& entry);
  const QString& path() const { return path_; }

 private:
  QString path_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace quorvel
