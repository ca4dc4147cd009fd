#pragma once
// PreferencesMigration: brings settings written by earlier versions to the
// current layout, one numbered step at a time, and records the version reached
// under "preferences_version" (absent = 0, current = 1). Running it again on a
// current store only logs "already using the latest version (v1)".

#include "../../../platform/preference_store/preference_store.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

class PreferencesMigrationStep {
 public:
  virtual ~PreferencesMigrationStep() = default;
  virtual QCoro::Task<> migrate(PreferenceStore& store) = 0;
};

// Version 0 -> 1: renames and rewrites the core option keys of early builds.
class PreferencesVersion1Migration : public PreferencesMigrationStep {
 public:
  QCoro::Task<> migrate(PreferenceStore& store) override;

  static QString serviceMode(const QString& old);
  static QString ipv6Mode(const QString& old);
  static QString domainStrategy(const QString& old);
};

class PreferencesMigration {
 public:
  explicit PreferencesMigration(PreferenceStore& store) : store_(store) {}
  static constexpr qint64 latestVersion = 1;
  static QString versionKey() { return QStringLiteral("preferences_version"); }

  // Throws when a step fails.
  QCoro::Task<> migrate();

 private:
  PreferenceStore& store_;
};

}  // namespace quorvel
