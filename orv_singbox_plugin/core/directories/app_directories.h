#pragma once
// AppDirectories: where the installation keeps its files. baseDir and
// workingDir are both the per-user application-support directory (logs,
// preferences, database, profiles, the core's working directory); tempDir is
// the platform's temporary directory.
//
// AppDirectoriesHolder builds the record once per process and creates the
// folders; tests construct it with a fixed base directory.

#include "../utils/app_scope.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

struct AppDirectories {
  QString baseDir;
  QString workingDir;
  QString tempDir;
  QString toString() const {
    return QStringLiteral("AppDirectories(baseDir: ") + baseDir + QStringLiteral(", workingDir: ") + workingDir +
           QStringLiteral(", tempDir: ") + tempDir + QLatin1Char(')');
  }
  bool operator==(const AppDirectories&) const = default;
};

class AppDirectoriesHolder {
 public:
  AppDirectoriesHolder() = default;
  explicit AppDirectoriesHolder(QString fixedBaseDir) : fixedBase_(std::move(fixedBaseDir)) {}

  // Resolves the directories (once) and makes sure they exist. Throws when the
  // application-support directory cannot be created.
  QCoro::Task<AppDirectories> ready();
  // The record; only after ready() completed.
  const AppDirectories& value() const;

 private:
  std::optional<QString> fixedBase_;
  std::optional<AppDirectories> value_;
};

}  // namespace quorvel
