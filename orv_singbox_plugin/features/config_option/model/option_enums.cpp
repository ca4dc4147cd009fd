/*
 * Holds the text tables behind storedText(), jsonText() and the two reverse lookups. A value is
 * cast to an index and picks its row, and a reverse lookup casts the index of the first matching
 * row back to the enumeration. Row order must therefore equal declaration order in the header, and
 * a text must not occur twice in one column.
 */
#include "option_enums.h"

namespace quorvel::singbox {

using Texts = std::pair<const char*, const char*>;

// ServiceMode has no JSON text of its own: the record carries three flags.
// "vpn-service" is the stored key of tunService; nothing writes it today.
const std::array<Texts, 4>& EnumTexts<ServiceMode>::all() {
  // Built on the first call and shared afterwards, so the table is ready even when another static
  // initialiser asks for it. Extra rows fail to compile, but a missing row leaves null pointers at
  // the end.
  static const std::array<Texts, 4> t{
      {{"proxy", "proxy"}, {"system-proxy", "system-proxy"}, {"vpn", "vpn"}, {"vpn-service", "vpn-service"}}};
  return t;
}
const std::array<Texts, 4>& EnumTexts<IPv6Mode>::all() {
  // The texts don't resemble the enumerator names: disable is "ipv4_only", enable "prefer_ipv4",
  // prefer "prefer_ipv6" and only "ipv6_only".
  static const std::array<Texts, 4> t{{{"ipv4_only", "ipv4_only"},
                                       {"prefer_ipv4", "prefer_ipv4"},
                                       {"prefer_ipv6", "prefer_ipv6"},
                                       {"ipv6_only", "ipv6_only"}}};
  return t;
}
const std::array<Texts, 5>& EnumTexts<DomainStrategy>::all() {
  // The IPv6 preference comes before the IPv4 one here, but IPv4-only comes before IPv6-only;
  // sorting the rows would silently swap meanings.
  static const std::array<Texts, 5> t{{{"", ""},
                                       {"prefer_ipv6", "prefer_ipv6"},
                                       {"prefer_ipv4", "prefer_ipv4"},
                                       {"ipv4_only", "ipv4_only"},
                                       {"ipv6_only", "ipv6_only"}}};
  return t;
}
const std::array<Texts, 3>& EnumTexts<TunImplementation>::all() {
  static const std::array<Texts, 3> t{{{"mixed", "mixed"}, {"system", "system"}, {"gvisor", "gvisor"}}};
  return t;
}
const std::array<Texts, 3>& EnumTexts<MuxProtocol>::all() {
  static const std::array<Texts, 3> t{{{"h2mux", "h2mux"}, {"smux", "smux"}, {"yamux", "yamux"}}};
  return t;
}
const std::array<Texts, 2>& EnumTexts<WarpDetourMode>::all() {
  // The two columns differ, so the lookups aren't interchangeable: warpOverProxy has index 1, is
  // stored as "warpOverProxy" and reaches the core as "warp_over_proxy".
  static const std::array<Texts, 2> t{
      {{"proxyOverWarp", "proxy_over_warp"}, {"warpOverProxy", "warp_over_proxy"}}};
  return t;
}
const std::array<Texts, 7>& EnumTexts<LogLevel>::all() {
  static const std::array<Texts, 7> t{{{"trace", "trace"},
                                       {"debug", "debug"},
                                       {"info", "info"},
                                       {"warn", "warn"},
                                       {"error", "error"},
                                       {"fatal", "fatal"},
                                       {"panic", "panic"}}};
  return t;
}
const std::array<Texts, 5>& EnumTexts<Region>::all() {
  static const std::array<Texts, 5> t{{{"ir", "ir"}, {"cn", "cn"}, {"ru", "ru"}, {"af", "af"}, {"other", "other"}}};
  return t;
}
const std::array<Texts, 3>& EnumTexts<RuleNetwork>::all() {
  static const std::array<Texts, 3> t{{{"tcpAndUdp", ""}, {"tcp", "tcp"}, {"udp", "udp"}}};
  return t;
}
const std::array<Texts, 3>& EnumTexts<RuleOutbound>::all() {
  static const std::array<Texts, 3> t{{{"proxy", "proxy"}, {"bypass", "bypass"}, {"block", "block"}}};
  return t;
}

}  // namespace quorvel::singbox
