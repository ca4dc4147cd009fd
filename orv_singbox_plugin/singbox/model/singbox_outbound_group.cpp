/*
 * Reads the core's group reports into typed lists and maps proxy types to and from their names.
 * listFromJson walks the groups and their items, taking texts through requiredText, which throws,
 * and types through typeOf, which falls back to unknown. A throw at any point discards the whole
 * report, since the list is returned only at the end.
 */
#include "singbox_outbound_group.h"

#include <stdexcept>

namespace quorvel {

namespace {

// Indexed by the ProxyType value, so the names must stay in the enum's order, with one for each
// enumerator.
const char* const typeNames[] = {
    "direct", "block", "dns", "socks", "http", "shadowsocks", "vmess", "trojan", "naive", "wireguard", "hysteria",
    "tor", "ssh", "shadowtls", "shadowsocksr", "vless", "tuic", "hysteria2", "selector", "urltest", "warp", "unknown",
};

QString requiredText(const Json& object, const char* key, const char* what) {
  const Json* v = member(object, key);
  if (!v || !v->is_string()) throw std::runtime_error(std::string(what) + "." + key + ": expected a text");
  return fromUtf8(v->get_ref<const std::string&>());
}

ProxyType typeOf(const Json& object) {
  const Json* v = member(object, "type");
  return v && v->is_string() ? proxyTypeFromText(fromUtf8(v->get_ref<const std::string&>())) : ProxyType::unknown;
}

}  // namespace

ProxyType proxyTypeFromText(const QString& text) {
  const QString lower = text.toLower();
  // The bound is inclusive because unknown is the last enumerator; a type added after it would not
  // be found here.
  for (int i = 0; i <= int(ProxyType::unknown); ++i) {
    if (lower == QLatin1String(typeNames[i])) return ProxyType(i);
  }
  return ProxyType::unknown;
}

QString proxyTypeName(ProxyType type) { return QLatin1String(typeNames[int(type)]); }

QList<SingboxOutboundGroup> SingboxOutboundGroup::listFromJson(const Json& report) {
  if (!report.is_array()) throw std::runtime_error("group report: expected an array");
  QList<SingboxOutboundGroup> groups;
  for (const Json& g : report) {
    if (!g.is_object()) throw std::runtime_error("group report: expected group objects");
    SingboxOutboundGroup group{requiredText(g, "tag", "group"), typeOf(g), requiredText(g, "selected", "group"), {}};
    if (const Json* items = member(g, "items")) {
      if (!items->is_array()) throw std::runtime_error("group.items: expected an array");
      for (const Json& item : *items) {
        if (!item.is_object()) throw std::runtime_error("group.items: expected member objects");
        const Json* delay = member(item, "url-test-delay");
        qint64 ms = 0;
        // A missing or non-numeric delay stays 0, and a fractional one is cut toward zero: 12.9
        // becomes 12.
        if (delay && delay->is_number()) ms = delay->is_number_float() ? qint64(delay->get<double>()) : delay->get<qint64>();
        group.items.append({requiredText(item, "tag", "item"), typeOf(item), ms});
      }
    }
    groups.append(std::move(group));
  }
  return groups;
}

}  // namespace quorvel
