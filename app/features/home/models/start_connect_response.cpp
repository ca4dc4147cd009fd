/*
 * Converts the registration answer between JSON and StartConnectResponse. The readers below fetch
 * one member each and throw through refuse at the first one that does not fit, so fromJson never
 * returns a half-filled response. In the connect flow such a throw ends the whole attempt.
 */
#include "start_connect_response.h"

#include "app/features/home/models/node_item.h"

#include <cstdint>
#include <stdexcept>

namespace quorvel {

namespace {

// Being noreturn, it lets the readers use the member pointer right after their check without an
// else branch.
[[noreturn]] void refuse(const char* key, const char* expected) {
  throw std::invalid_argument(std::string("StartConnectResponse.") + key + ": expected " + expected);
}

QString requiredText(const Json& map, const char* key) {
  const Json* v = member(map, key);
  if (!v || !v->is_string()) refuse(key, "a text");
  return fromUtf8(v->get_ref<const std::string&>());
}

// A number no qint64 holds (after truncation) is refused like one of the wrong type.
qint64 requiredNumber(const Json& map, const char* key) {
  const Json* v = member(map, key);
  if (!v || !v->is_number()) refuse(key, "a number");
  if (v->is_number_float()) {
    const double d = v->get<double>();
    // The upper bound is exclusive because 2^63 is exact as a double but does not fit a qint64,
    // while -2^63 does. The negated form also refuses NaN, which fails every comparison. Casting
    // an unchecked value would be undefined; 443.9 passes and becomes 443.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) refuse(key, "a number in range");
    return qint64(d);
  }
  // Large positive integers are held as unsigned, so they are tested before the signed read, which
  // would wrap them to a negative number.
  if (v->is_number_unsigned() && v->get<quint64>() > quint64(INT64_MAX)) refuse(key, "a number in range");
  return v->get<qint64>();
}

std::optional<QString> optionalText(const Json& map, const char* key) {
  const Json* v = member(map, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) refuse(key, "a text or null");
  return fromUtf8(v->get_ref<const std::string&>());
}

}  // namespace

StartConnectResponse StartConnectResponse::fromJson(const Json& map) {
  if (!map.is_object()) throw std::invalid_argument("StartConnectResponse: expected an object");
  StartConnectResponse r;
  // The members are read in this order, so with several bad ones the exception names the first.
  r.cipher = optionalText(map, "cipher");
  r.connHost = requiredText(map, "conn_host");
  r.connPort = requiredNumber(map, "conn_port");
  r.connectId = requiredNumber(map, "connect_id");
  r.wgKey = requiredText(map, "wg_key");
  r.type = requiredText(map, "node_type_client");
  r.sni = optionalText(map, "sni");
  return r;
}

// Uses the keys fromJson reads and holds the password in clear.
Json StartConnectResponse::toJson() const {
  return Json{{"cipher", textOrNull(cipher)}, {"conn_host", toUtf8(connHost)},   {"conn_port", connPort},
              {"connect_id", connectId},      {"wg_key", toUtf8(wgKey)},         {"node_type_client", toUtf8(type)},
              {"sni", textOrNull(sni)}};
}

QString StartConnectResponse::toString() const {
  return QStringLiteral("StartConnectResponse(cipher: ") + shownOrNull(cipher) + QStringLiteral(", connHost: ") +
         connHost + QStringLiteral(", connPort: ") + QString::number(connPort) + QStringLiteral(", connectId: ") +
         QString::number(connectId) + QStringLiteral(", wgKey: <masked>, type: ") + type + QStringLiteral(", sni: ") +
         shownOrNull(sni) + QLatin1Char(')');
}

}  // namespace quorvel
