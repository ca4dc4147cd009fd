#pragma once
// ConnectionNotifier: the connection status seen by the application, and the
// user's commands (toggle, abort, reconnect for a new active profile).
//
// The value follows the core's status feed; a failed operation puts it into
// the error state until the next status arrives. toggleConnection() acts
// only from disconnected/error (connect) and connected (disconnect);
// reconnect() only while connected. A change of the active profile to
// another profile, or to none, while connected reconnects (or disconnects).
//
// Process-lifetime: scope.get<ConnectionNotifier>().

#include "../data/connection_repository.h"
#include "../model/connection_status.h"
#include "../../profile/notifier/active_profile.h"
#include "../../../core/haptic/haptic_service.h"
#include "../../../core/preferences/preferences_notifier.h"
#include "../../../core/utils/state_holder.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorvel {

class ConnectionNotifier : public StateHolder<ConnectionValue> {
 public:
  ConnectionNotifier(ConnectionRepository& repository, std::shared_ptr<ActiveProfile> activeProfile,
                     PreferencesNotifier<bool>& startedByUser, PreferencesNotifier<bool>& disableMemoryLimit,
                     HapticService& haptic);
  explicit ConnectionNotifier(AppScope& scope);
  ~ConnectionNotifier() override;

  QCoro::Task<> toggleConnection();
  QCoro::Task<> abortConnection();
  QCoro::Task<> reconnect(std::optional<ProfileEntity> profile);

  // Waits for the first status; true exactly when it is connected (false in
  // the error state).
  QCoro::Task<bool> serviceRunning();
  bool isServiceRunning() const { return value().is(ConnectionStatus::Kind::connected); }

 private:
  QCoro::Task<> connectNow();
  QCoro::Task<> disconnectNow();
  void onStatus();
  bool stoppedWithFailure() const;
  void onValueChanged();
  void onActiveProfileChanged();
  void setStartedByUser(bool value);

  ConnectionRepository& repository_;
  std::shared_ptr<ActiveProfile> activeProfile_;
  PreferencesNotifier<bool>& startedByUser_;
  PreferencesNotifier<bool>& disableMemoryLimit_;
  HapticService& haptic_;
  std::optional<ProfileEntity> lastProfile_;
  bool previouslyConnected_ = false;
  quint64 statusEvents_ = 0;  // counts the core's status events, to tell which arrived during a call
};

}  // namespace quorvel
