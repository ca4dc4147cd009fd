#pragma once
// AutostartSetting: "开机自启动", the "auto_start" preference and the desktop
// session's autostart entry (AutostartEntry), which starts the program with
// --minimized at log-in.
//
//   setEnabled(on)  creates or removes the entry, then stores the preference;
//                   when the entry cannot be changed the preference stays as
//                   it was and the reason is given back;
//   reconcile()     at start: an entry the desktop's own settings removed
//                   turns the preference off; an entry that starts another
//                   copy of the program (moved, reinstalled elsewhere) is
//                   rewritten for this one.
//
// Built by the scope for the running executable; tests give the entry.

#include "orv_singbox_plugin/core/preferences/preferences_notifier.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "platform/autostart/autostart_entry.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace quorvel {

class AutostartSetting {
 public:
  explicit AutostartSetting(AppScope& scope);
  AutostartSetting(PreferencesNotifier<bool>& preference, std::unique_ptr<AutostartEntry> entry);

  bool enabled() const { return preference_.value(); }
  PreferencesNotifier<bool>& preference() { return preference_; }
  AutostartEntry& entry() { return *entry_; }

  // Gives an error text, empty on success.
  QCoro::Task<QString> setEnabled(bool on);
  QCoro::Task<> reconcile();

 private:
  PreferencesNotifier<bool>& preference_;
  std::unique_ptr<AutostartEntry> entry_;
};

}  // namespace quorvel
