#pragma once
// VpnStatusSync: keeps the VPN state in step with the core's connection
// status, on changes of kind only: connecting -> setConnecting, connected ->
// markConnected (which starts the ticker and the latency check),
// disconnecting -> setDisconnecting, anything else -> markDisconnected. A
// failure report keeps the last status and is logged; nothing is thrown out
// of the signal handler.
//
// The home screen owns one for its whole life, so the state follows the core
// while another tab is shown.

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"
#include "orv_singbox_plugin/features/connection/model/connection_status.h"

#include <QObject>

#include <optional>

namespace quorvel {

class VpnStateNotifier;

class VpnStatusSync : public QObject {
 public:
  // `connection`: the ConnectionNotifier.
  VpnStatusSync(StateHolder<ConnectionValue>& connection, VpnStateNotifier& state, QObject* parent = nullptr);

 private:
  void onStatus();

  StateHolder<ConnectionValue>& connection_;
  VpnStateNotifier& state_;
  std::optional<int> lastKind_;
  Logger log_{QStringLiteral("VpnStatusSync")};
};

}  // namespace quorvel
