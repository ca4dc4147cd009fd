/*
 * Empties the core's and the application's log files in turn and hands a failure back as a
 * LogFailure value. The helper reports by throwing and init() catches, so no std::exception leaves
 * the coroutine; a failure on the first file leaves the second untouched.
 */
#include "log_repository.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {

// Empties the file, creating it (and its folder) when missing; user-only.
void emptyFile(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QByteArray native = QFile::encodeName(path);
  // The mode passed to open() counts only when the file is created; fchmod() below also narrows a
  // file that already existed with wider permissions.
  int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw std::runtime_error("FileSystemException: Cannot open file, path = '" + path.toStdString() + "' (" +
                             std::strerror(errno) + ")");
  }
  ::fchmod(fd, 0600);
  ::close(fd);
}

}  // namespace

QCoro::Task<Result<void, LogFailure>> LogRepositoryImpl::init() {
  try {
    if (!QDir(paths_.workingDir).exists() && !QDir().mkpath(paths_.workingDir)) {
      throw std::runtime_error("FileSystemException: Creation failed, path = '" + paths_.workingDir.toStdString() +
                               "'");
    }
    emptyFile(paths_.coreFile());
    emptyFile(paths_.appFile());
    co_return Result<void, LogFailure>::success();
  } catch (const std::exception& e) {
    co_return Result<void, LogFailure>::failure(LogFailure{QString::fromStdString(e.what()), QString()});
  }
}

}  // namespace quorvel
