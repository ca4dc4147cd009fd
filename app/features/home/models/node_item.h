#pragma once
// NodeItem: one entry of a region's node list. The service's entries are
// loosely typed; parseNodeItem reads them leniently:
//
//   id     "id", else "connect_id"        a decimal text or an integer
//   host   "conn_host", else "host"       its text form
//   port   "conn_port", else "port"       an integer, a decimal text, else 0
//   type   "node_type_client"             else "shadowsocks" with a cipher,
//                                         "trojan" without
//
// An entry without id, host or port, or with an id that is no integer, is
// dropped (the latter with one "parseNodeItem error: " log line).
//
// Text form: "NodeItem(connectId: 7, connHost: h, connPort: 443, cipher: null,
// sni: null, type: trojan, wgKey: <masked>)"; the key is never printed.

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QString>

#include <optional>

namespace quorvel {

struct NodeItem {
  qint64 connectId = 0;
  QString connHost;
  qint64 connPort = 0;
  std::optional<QString> cipher;
  std::optional<QString> sni;
  QString type;
  std::optional<QString> wgKey;

  bool operator==(const NodeItem&) const = default;
  Json toJson() const;
  QString toString() const;
};

std::optional<NodeItem> parseNodeItem(const Json& map);

// A node-list element as a map: a JSON object unchanged; anything else gives
// nothing (JSON object keys are always texts).
std::optional<Json> coerceJsonMap(const Json& value);

// "null" for an absent value, the value otherwise; "<masked>" for secrets.
// textOrNull: the JSON of an optional text.
Json textOrNull(const std::optional<QString>& value);
QString shownOrNull(const std::optional<QString>& value);
QString maskedOrNull(const std::optional<QString>& value);

}  // namespace quorvel
