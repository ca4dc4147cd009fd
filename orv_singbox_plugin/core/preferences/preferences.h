#pragma once
// Preferences: the general settings of the core service, each a
// process-lifetime PreferencesNotifier built on first use from the opened
// store.
//
//   silent_start            bool, false  start hidden in the tray
//   auto_start              bool, false  start with the desktop session (the app's
//                                        AutostartSetting keeps the system's entry with it)
//   started_by_user         bool, false  whether the user started the connection
//   disable_memory_limit    bool, true   flag passed to every core start
//   mark_new_profile_active bool, true   a new profile becomes the active one
//   debug_mode              bool, true only in the development environment
//   haptic_feedback         bool, true   read directly by HapticService
//   preferences_version     int          written only by the migration

#include "preference_store_handle.h"
#include "preferences_notifier.h"

#include <memory>

namespace quorvel {

// The observable "debug_mode" flag (Preferences::debugMode()).
using DebugModeNotifier = PreferencesNotifier<bool>;

class Preferences {
 public:
  explicit Preferences(AppScope& scope) : scope_(scope) {}

  PreferencesNotifier<bool>& silentStart() { return flag(silentStart_, QStringLiteral("silent_start"), false); }
  PreferencesNotifier<bool>& autoStart() { return flag(autoStart_, QStringLiteral("auto_start"), false); }
  PreferencesNotifier<bool>& startedByUser() { return flag(startedByUser_, QStringLiteral("started_by_user"), false); }
  PreferencesNotifier<bool>& disableMemoryLimit() {
    return flag(disableMemoryLimit_, QStringLiteral("disable_memory_limit"), true);
  }
  PreferencesNotifier<bool>& markNewProfileActive() {
    return flag(markNewProfileActive_, QStringLiteral("mark_new_profile_active"), true);
  }
  DebugModeNotifier& debugMode() {
    return flag(debugMode_, QStringLiteral("debug_mode"), scope_.pluginEnvironment() == QStringLiteral("dev"));
  }

 private:
  PreferencesNotifier<bool>& flag(std::unique_ptr<PreferencesNotifier<bool>>& slot, const QString& key, bool fallback) {
    if (!slot) {
      slot = std::make_unique<PreferencesNotifier<bool>>(
          PreferencesEntry<bool>(&scope_.get<PreferenceStoreHandle>().store(), key, fallback));
    }
    return *slot;
  }

  AppScope& scope_;
  std::unique_ptr<PreferencesNotifier<bool>> silentStart_, autoStart_, startedByUser_, disableMemoryLimit_, markNewProfileActive_,
      debugMode_;
};

}  // namespace quorvel
