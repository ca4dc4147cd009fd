#include "vpn_status_sync.h"

#include "app/features/home/state/vpn_state_notifier.h"

#include "orv_singbox_plugin/core/utils/detached.h"

namespace quorvel {

VpnStatusSync::VpnStatusSync(StateHolder<ConnectionValue>& connection, VpnStateNotifier& state, QObject* parent)
    : QObject(parent), connection_(connection), state_(state) {
  connect(&connection_, &Observable::changed, this, &VpnStatusSync::onStatus);
  onStatus();
}

void VpnStatusSync::onStatus() {
  const ConnectionValue& value = connection_.value();
  if (value.isLoading()) return;
  // A failure report keeps the last status: the core's state did not change
  // with it (a stop that fails leaves the connection up).
  if (value.hasError()) {
    log_.warning(QStringLiteral("connection failed: ") + value.failureOrNull()->toString());
    return;
  }
  using K = ConnectionStatus::Kind;
  const int kind = int(value.statusOrNull()->kind());
  if (lastKind_ == kind) return;
  lastKind_ = kind;
  switch (kind) {
    case int(K::connecting): state_.setConnecting(); break;
    case int(K::connected): runDetached(state_.markConnected()); break;
    case int(K::disconnecting): state_.setDisconnecting(); break;
    default: state_.markDisconnected(); break;
  }
}

}  // namespace quorvel
