#pragma once
// StartConnectResponse: the service's answer when a node is registered for a
// connection ("/api/start_connect"): the node's address and its password
// (wgKey). Read strictly: a missing required member or one of the wrong type
// throws std::invalid_argument naming it.
//
//   cipher            "cipher"            text or null
//   connHost          "conn_host"         text
//   connPort          "conn_port"         number, truncated (refused outside qint64)
//   connectId         "connect_id"        number, truncated (refused outside qint64)
//   wgKey             "wg_key"            text (the password)
//   type              "node_type_client"  text (the protocol)
//   sni               "sni"               text or null
//
// Text form: "StartConnectResponse(cipher: …, connHost: …, connPort: …,
// connectId: …, wgKey: <masked>, type: …, sni: …)".

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QString>

#include <optional>

namespace quorvel {

struct StartConnectResponse {
  std::optional<QString> cipher;
  QString connHost;
  qint64 connPort = 0;
  qint64 connectId = 0;
  QString wgKey;
  QString type;
  std::optional<QString> sni;

  bool operator==(const StartConnectResponse&) const = default;
  static StartConnectResponse fromJson(const Json& map);
  Json toJson() const;
  QString toString() const;
};

}  // namespace quorvel
