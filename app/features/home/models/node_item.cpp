/*
 * Reads a loosely typed node entry into a NodeItem and turns it back into JSON or log text.
 * parseNodeItem reports an unusable entry as an empty optional, not as an exception, so one bad
 * entry does not end the reading of a list. The helpers for optional texts are shared with
 * StartConnectResponse.
 */
#include "node_item.h"

#include "orv_singbox_plugin/core/logger/logger.h"

#include <stdexcept>

namespace quorvel {

namespace {

// The fallback key is consulted only when the first lookup finds nothing, so "id" wins when both
// names are present.
const Json* firstOf(const Json& map, std::string_view key, std::string_view fallback) {
  if (const Json* v = member(map, key)) return v;
  return member(map, fallback);
}

std::optional<QString> textOf(const Json& map, std::string_view key) {
  const Json* v = member(map, key);
  return v ? std::optional<QString>(textForm(*v)) : std::nullopt;
}

}  // namespace

Json textOrNull(const std::optional<QString>& value) { return value ? Json(toUtf8(*value)) : Json(nullptr); }

QString shownOrNull(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }
QString maskedOrNull(const std::optional<QString>& value) {
  return value ? QStringLiteral("<masked>") : QStringLiteral("null");
}

std::optional<Json> coerceJsonMap(const Json& value) {
  if (value.is_object()) return value;
  return std::nullopt;
}

std::optional<NodeItem> parseNodeItem(const Json& map) {
  if (!map.is_object()) return std::nullopt;
  const Json* id = firstOf(map, "id", "connect_id");
  const Json* host = firstOf(map, "conn_host", "host");
  const Json* port = firstOf(map, "conn_port", "port");
  if (!id || !host || !port) return std::nullopt;
  try {
    NodeItem node;
    bool ok = false;
    // Going through the text form lets 7 and "7" both give connectId 7. A value such as 7.5 fails
    // here and in the integer branch, and so reaches the throw, which the catch below turns into a
    // dropped entry.
    const qint64 parsed = textForm(*id).toLongLong(&ok);
    if (ok) {
      node.connectId = parsed;
    } else if (id->is_number_integer()) {
      node.connectId = id->get<qint64>();
    } else {
      throw std::invalid_argument("id is not an integer: " + textForm(*id).toStdString());
    }
    node.connHost = textForm(*host);
    // An unreadable port becomes 0 and the entry is kept: the proxy outbound uses the port of the
    // registration answer, not this one.
    node.connPort = coerceInt(*port).value_or(0);
    node.cipher = textOf(map, "cipher");
    node.sni = textOf(map, "sni");
    if (std::optional<QString> type = textOf(map, "node_type_client")) {
      node.type = *type;
    } else {
      // An empty cipher counts as none, so "" gives trojan. A node_type_client that is present
      // wins over this guess.
      node.type = node.cipher && !node.cipher->isEmpty() ? QStringLiteral("shadowsocks") : QStringLiteral("trojan");
    }
    node.wgKey = textOf(map, "wg_key");
    return node;
  } catch (const std::exception& error) {
    static const Logger log(QStringLiteral("NodeItem"));
    log.info(QStringLiteral("parseNodeItem error: ") + QString::fromStdString(error.what()));
    return std::nullopt;
  }
}

// Writes the first-choice key names that parseNodeItem looks up. The key is written in clear here,
// unlike in toString.
Json NodeItem::toJson() const {
  return Json{{"id", connectId},         {"conn_host", toUtf8(connHost)}, {"conn_port", connPort},
              {"cipher", textOrNull(cipher)}, {"sni", textOrNull(sni)},   {"node_type_client", toUtf8(type)},
              {"wg_key", textOrNull(wgKey)}};
}

// maskedOrNull still shows whether a key was present, without its value.
QString NodeItem::toString() const {
  return QStringLiteral("NodeItem(connectId: ") + QString::number(connectId) + QStringLiteral(", connHost: ") + connHost +
         QStringLiteral(", connPort: ") + QString::number(connPort) + QStringLiteral(", cipher: ") + shownOrNull(cipher) +
         QStringLiteral(", sni: ") + shownOrNull(sni) + QStringLiteral(", type: ") + type + QStringLiteral(", wgKey: ") +
         maskedOrNull(wgKey) + QLatin1Char(')');
}

}  // namespace quorvel
