/*
 * Gives the log texts of the connection state and formats a duration as a clock.
 * VpnState::toString calls the enum functions with their namespace because the plain name would
 * find the member itself.
 */
#include "vpn_state.h"

namespace quorvel {

QString toString(VpnStatus status) {
  switch (status) {
    case VpnStatus::connected: return QStringLiteral("VpnStatus.connected");
    case VpnStatus::connecting: return QStringLiteral("VpnStatus.connecting");
    case VpnStatus::disconnecting: return QStringLiteral("VpnStatus.disconnecting");
    // Leaves the switch for the final return, which also covers a value outside the enumerators.
    case VpnStatus::disconnected: break;
  }
  return QStringLiteral("VpnStatus.disconnected");
}

QString toString(VpnMode mode) {
  return mode == VpnMode::fast ? QStringLiteral("VpnMode.fast") : QStringLiteral("VpnMode.secure");
}

QString VpnState::toString() const {
  return QStringLiteral("VpnState(status: %1, currentNode: %2, currentIp: %3, mode: %4, connectionTime: %5, "
                        "uploadSpeed: %6, downloadSpeed: %7, ping: %8)")
      .arg(quorvel::toString(status), currentNode, currentIp, quorvel::toString(mode), connectionTime)
      .arg(uploadSpeed)
      .arg(downloadSpeed)
      .arg(ping);
}

QString formatConnectionTime(qint64 seconds) {
  auto two = [](qint64 n) { return QString::number(n).rightJustified(2, QLatin1Char('0')); };
  // 3725 seconds give 1 hour, 125 / 60 = 2 minutes and 5 seconds, "01:02:05". Padding never cuts,
  // so 360000 gives "100:00:00".
  return two(seconds / 3600) + QLatin1Char(':') + two((seconds % 3600) / 60) + QLatin1Char(':') + two(seconds % 60);
}

}  // namespace quorvel
