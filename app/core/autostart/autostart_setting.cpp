/*
 * Keeps the stored preference and the session's autostart entry in agreement. setEnabled changes
 * the entry first and the preference only after that succeeded, while reconcile takes the entry as
 * the truth when it has gone missing.
 */
#include "autostart_setting.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/preferences/preferences.h"

#include <QCoreApplication>

namespace quorvel {

namespace {

const Logger& log() {
  static const Logger logger(QStringLiteral("AutostartSetting"));
  return logger;
}

}  // namespace

// Needs the application object, since the entry is made for the path of the running executable.
AutostartSetting::AutostartSetting(AppScope& scope)
    : AutostartSetting(scope.get<Preferences>().autoStart(),
                       AutostartEntry::forProgram(QCoreApplication::applicationFilePath())) {}

// The preference is held by reference and must outlive this object; the entry is owned.
AutostartSetting::AutostartSetting(PreferencesNotifier<bool>& preference, std::unique_ptr<AutostartEntry> entry)
    : preference_(preference), entry_(std::move(entry)) {}

QCoro::Task<QString> AutostartSetting::setEnabled(bool on) {
  const QString error = on ? entry_->create() : entry_->remove();
  if (!error.isEmpty()) {
    log().warning(on ? QStringLiteral("could not create the autostart entry")
                     : QStringLiteral("could not remove the autostart entry"),
                  error);
    co_return error;
  }
  log().info(on ? QStringLiteral("autostart entry created") : QStringLiteral("autostart entry removed"));
  co_await preference_.update(on);
  co_return QString();
}

QCoro::Task<> AutostartSetting::reconcile() {
  // With the preference off nothing is checked, so an entry that exists anyway is left in place.
  if (!preference_.value()) co_return;
  if (!entry_->exists()) {
    log().info(QStringLiteral("the autostart entry was removed outside the program; auto start off"));
    co_await preference_.update(false);
    co_return;
  }
  if (entry_->current()) co_return;
  // A failed rewrite is only logged: the preference stays on, and the next start tries again.
  const QString error = entry_->create();
  if (error.isEmpty()) {
    log().info(QStringLiteral("autostart entry rewritten for this program"));
  } else {
    log().warning(QStringLiteral("could not rewrite the autostart entry"), error);
  }
}

}  // namespace quorvel
