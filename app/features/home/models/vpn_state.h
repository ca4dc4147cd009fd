#pragma once
// VpnState: the application's view of the connection that the screens show:
// a status, the chosen mode and the running connection time. The fields
// currentNode, currentIp, uploadSpeed, downloadSpeed and ping are reset by
// every operation and written by nothing else.

#include <QString>

namespace quorvel {

enum class VpnStatus { connected, connecting, disconnecting, disconnected };
enum class VpnMode { fast, secure };

QString toString(VpnStatus status);  // "VpnStatus.connected"
QString toString(VpnMode mode);      // "VpnMode.fast"

struct VpnState {
  VpnStatus status = VpnStatus::disconnected;
  QString currentNode;
  QString currentIp;
  VpnMode mode = VpnMode::fast;
  QString connectionTime = QStringLiteral("00:00:00");
  qint64 uploadSpeed = 0;
  qint64 downloadSpeed = 0;
  qint64 ping = 0;

  bool operator==(const VpnState&) const = default;
  // "VpnState(status: VpnStatus.connected, currentNode: , ..., ping: 0)"
  QString toString() const;
};

// Seconds as "hh:mm:ss", each part at least two digits (hours may take more).
QString formatConnectionTime(qint64 seconds);

}  // namespace quorvel
