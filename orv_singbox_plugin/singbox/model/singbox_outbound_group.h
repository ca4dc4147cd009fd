#pragma once
// A proxy-group report of the core: one message on the active-groups port is
// a JSON array of groups, each {"tag","type","selected","items":[{"tag","type",
// "url-test-delay"}]} ("items" null counts as empty).

#include "../../core/utils/json_lenient.h"

#include <QList>
#include <QString>

namespace quorvel {

enum class ProxyType {
  direct, block, dns, socks, http, shadowsocks, vmess, trojan, naive, wireguard, hysteria, tor, ssh,
  shadowtls, shadowsocksr, vless, tuic, hysteria2, selector, urltest, warp, unknown,
};

// The type whose name equals `text` lower-cased; unknown when none does.
ProxyType proxyTypeFromText(const QString& text);
QString proxyTypeName(ProxyType type);

struct SingboxOutboundGroupItem {
  QString tag;
  ProxyType type = ProxyType::unknown;
  qint64 urlTestDelay = 0;
  bool operator==(const SingboxOutboundGroupItem&) const = default;
};

struct SingboxOutboundGroup {
  QString tag;
  ProxyType type = ProxyType::unknown;
  QString selected;
  QList<SingboxOutboundGroupItem> items;
  bool operator==(const SingboxOutboundGroup&) const = default;

  // Throws std::runtime_error when the report is not an array of group objects.
  static QList<SingboxOutboundGroup> listFromJson(const Json& report);
};

}  // namespace quorvel
