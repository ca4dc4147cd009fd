#pragma once
// Prepares the two log files at start-up: the working directory is created
// when missing, "box.log" and "app.log" are emptied (or created) so that nothing
// from an earlier run survives.

#include "log_failure.h"
#include "common/result/result.h"

#include <QDir>
#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

struct LogPathResolver {
  QString workingDir;
  QString appFile() const { return QDir(workingDir).filePath(QStringLiteral("app.log")); }
  QString coreFile() const { return QDir(workingDir).filePath(QStringLiteral("box.log")); }
};

class LogRepository {
 public:
  virtual ~LogRepository() = default;
  virtual QCoro::Task<Result<void, LogFailure>> init() = 0;
};

class LogRepositoryImpl : public LogRepository {
 public:
  explicit LogRepositoryImpl(LogPathResolver paths) : paths_(std::move(paths)) {}
  QCoro::Task<Result<void, LogFailure>> init() override;

 private:
  LogPathResolver paths_;
};

}  // namespace quorvel
