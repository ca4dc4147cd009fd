/*
 * Works out the application's directories on the first successful ready() call, creates the base
 * folder and keeps the result, which later calls and value() return.
 */
#include "app_directories.h"

#include "../logger/logger.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace quorvel {

QCoro::Task<AppDirectories> AppDirectoriesHolder::ready() {
  if (value_) {
    // A copy: g++ 12 moves from the operand of "co_return *value_".
    AppDirectories copy = *value_;
    co_return copy;
  }
  QString base = fixedBase_ ? *fixedBase_ : QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
  AppDirectories dirs{base, base, QDir::tempPath()};
  Logger(QStringLiteral("AppDirectories")).debug(QStringLiteral("dirs: ") + dirs.toString());
  for (const QString& dir : {dirs.baseDir, dirs.workingDir}) {
    if (dir.isEmpty() || !QDir().mkpath(dir)) {
      throw std::runtime_error("cannot create the application-support directory \"" + dir.toStdString() + "\"");
    }
  }
  // Stored only after the folders exist, so after a call that threw, the next one starts again
  // from the beginning.
  value_ = dirs;
  co_return dirs;
}

const AppDirectories& AppDirectoriesHolder::value() const {
  if (!value_) throw std::logic_error("AppDirectories read before they were resolved");
  return *value_;
}

}  // namespace quorvel
