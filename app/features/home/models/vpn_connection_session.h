#pragma once
// VpnConnectionSession: a node of the list together with the service's answer
// to its registration; the connection document is built from these.
// Text form: "VpnConnectionSession(node: <NodeItem>, start: <StartConnectResponse>)".

#include "app/features/home/models/node_item.h"
#include "app/features/home/models/start_connect_response.h"

namespace quorvel {

struct VpnConnectionSession {
  NodeItem node;
  StartConnectResponse start;

  bool operator==(const VpnConnectionSession&) const = default;
  Json toJson() const { return Json{{"node", node.toJson()}, {"start", start.toJson()}}; }
  QString toString() const {
    return QStringLiteral("VpnConnectionSession(node: ") + node.toString() + QStringLiteral(", start: ") +
           start.toString() + QLatin1Char(')');
  }
};

}  // namespace quorvel
