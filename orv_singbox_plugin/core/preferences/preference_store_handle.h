#pragma once
// PreferenceStoreHandle: the process-wide handle of the opened preference
// store ("preferences.json" in the application-support directory).
//
// ready() opens the store once. A store that cannot be opened (unreadable or
// corrupt file) is logged, its file deleted, and the store opened again empty;
// an error of that second attempt propagates. store() is for code that runs
// after start-up has opened it.

#include "../../../platform/preference_store/preference_store.h"
#include "../utils/app_scope.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace quorvel {

class PreferenceStoreHandle {
 public:
  explicit PreferenceStoreHandle(AppScope& scope) : scope_(scope) {}

  QCoro::Task<PreferenceStore*> ready();
  PreferenceStore& store() const;
  static QString fileName() { return QStringLiteral("preferences.json"); }

 private:
  AppScope& scope_;
  std::unique_ptr<PreferenceStore> store_;
};

}  // namespace quorvel
