/*
 * Opens the preference store on first demand, once the application directories are known, and
 * keeps it for later calls.
 */
#include "preference_store_handle.h"

#include "../directories/app_directories.h"
#include "../logger/logger.h"

#include <QDir>
#include <QFile>

namespace quorvel {

QCoro::Task<PreferenceStore*> PreferenceStoreHandle::ready() {
  if (store_) co_return store_.get();
  const Logger log(QStringLiteral("preferences"));
  log.debug(QStringLiteral("initializing preferences"));
  AppDirectories dirs = co_await scope_.get<AppDirectoriesHolder>().ready();
  QString path = QDir(dirs.baseDir).filePath(fileName());
  try {
    store_ = PreferenceStore::open(path);
  } catch (const std::exception& e) {
    log.error(QStringLiteral("error initializing preferences"), QString::fromStdString(e.what()));
    if (QFile::exists(path)) QFile::remove(path);
    store_ = PreferenceStore::open(path);
  }
  // The pointer is borrowed: the handle keeps ownership, so it is valid only while the handle
  // lives.
  co_return store_.get();
}

// Throws instead of opening the store, since opening has to await the directories and this call is
// synchronous.
PreferenceStore& PreferenceStoreHandle::store() const {
  if (!store_) throw std::logic_error("preference store used before it was opened");
  return *store_;
}

}  // namespace quorvel
