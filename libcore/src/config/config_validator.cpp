/*
 * Checks a configuration document against the members and values the core accepts and returns it
 * without its null members. validateText refuses blank text and parses the rest; validate runs
 * DocumentValidator and then drops the nulls. The validator first collects the tags into _tags,
 * then walks section by section with an ObjectReader, resolving references against those sets.
 * Problems are reported through failAt with the path of the member concerned, and the code after
 * such a call relies on it not returning.
 */
#include "config/config_validator.h"

#include <array>
#include <map>
#include <set>

#include "asio/ip/address.hpp"
#include "outbound/shadowsocks_cipher.h"

namespace libcore {
namespace {

// Each type here needs a look at checkOutbounds too: "dns" and "block" have no branch there and so
// take just type and tag.
constexpr std::array<std::string_view, 7> kOutboundTypes = {
    "selector", "urltest", "dns", "direct", "block", "shadowsocks", "trojan"};
constexpr std::array<std::string_view, 3> kInboundTypes = {"tun", "mixed", "direct"};
// The same seven names as logLevelFromName knows; a level added to one list has to be added to the
// other.
constexpr std::array<std::string_view, 7> kLogLevels = {"trace", "debug", "info", "warn",
                                                        "error", "fatal", "panic"};
// The empty string is a valid choice, so "strategy": "" passes just like a missing member.
constexpr std::array<std::string_view, 5> kDomainStrategies = {"", "prefer_ipv4", "prefer_ipv6",
                                                               "ipv4_only", "ipv6_only"};

template <std::size_t N>
bool oneOf(const std::array<std::string_view, N>& values, std::string_view value) {
  // The comparison is exact: "Info" does not match "info".
  for (auto v : values) {
    if (v == value) return true;
  }
  return false;
}

template <std::size_t N>
std::string listOf(const std::array<std::string_view, N>& values) {
  std::string text;
  for (std::size_t i = 0; i < N; ++i) {
    if (i) text += ", ";
    // Dumping through Json adds the quotes and any escapes, so the inbound types read "tun",
    // "mixed", "direct".
    text += Json(std::string(values[i])).dump();
  }
  return text;
}

template <std::size_t N>
void checkEnum(ObjectReader& reader, std::string_view key,
               const std::array<std::string_view, N>& values, std::string_view what) {
  // An absent member passes. A level of "loud" fails with: unknown log level "loud" (expected one
  // of "trace", "debug" and so on).
  if (auto value = reader.string(key); value && !oneOf(values, *value)) {
    failAt(reader.pathOf(key), "unknown " + std::string(what) + " " + Json(*value).dump() +
                                   " (expected one of " + listOf(values) + ")");
  }
}

void checkAddress(const std::string& path, const std::string& text) {
  std::error_code error;
  // The overload with an error code keeps asio from throwing, so that the failure can be reported
  // with the document's path. Both IPv4 and IPv6 texts are accepted, host names are not.
  asio::ip::make_address(text, error);
  if (error) failAt(path, "invalid IP address " + Json(text).dump());
}

void checkPrefix(const std::string& path, const std::string& text) {
  const auto slash = text.find('/');
  if (slash == std::string::npos) failAt(path, "expected IP prefix, got " + Json(text).dump());
  std::error_code error;
  const auto address = asio::ip::make_address(text.substr(0, slash), error);
  const std::string bits = text.substr(slash + 1);
  const int maxBits = !error && address.is_v6() ? 128 : 32;
  const bool bitsOk = !bits.empty() && bits.size() <= 3 &&
                      bits.find_first_not_of("0123456789") == std::string::npos &&
                      std::stoi(bits) <= maxBits;
  if (error || !bitsOk) failAt(path, "invalid IP prefix " + Json(text).dump());
}

// Everything the document names by tag, collected first so that references
// can point forwards.
struct Tags {
  // std::less<> lets contains compare with a literal such as "auto" without building a std::string
  // for it.
  std::set<std::string, std::less<>> outbounds;
  std::set<std::string, std::less<>> dnsServers;
  std::set<std::string, std::less<>> inbounds;
  std::set<std::string, std::less<>> ruleSets;
  bool hasAuto = false;
};

// Holds a reference to the document, which must outlive the validator and stay unchanged while run
// works. An instance is meant for one run, because collecting the same tags a second time would
// report them as duplicates.
class DocumentValidator {
 public:
  explicit DocumentValidator(const Json& document) : _document(document) {}

  void run() {
    ObjectReader root(_document, "");
    // The one section that must be there; the others are checked when present.
    const Json* outbounds = root.array("outbounds");
    if (!outbounds || outbounds->empty()) failAt("outbounds", "missing: at least one outbound");
    // Has to come before the section checks: checkDns, for example, resolves detours to outbounds
    // although checkOutbounds runs later.
    collectTags(root);
    // The order of these calls decides which problem is reported when the document has several.
    if (const Json* log = root.object("log")) checkLog(*log);
    if (const Json* dns = root.object("dns")) checkDns(*dns);
    if (const Json* inbounds = root.array("inbounds")) checkInbounds(*inbounds);
    checkOutbounds(*outbounds);
    if (const Json* route = root.object("route")) checkRoute(*route);
    if (const Json* experimental = root.object("experimental")) checkExperimental(*experimental);
    root.finish();
  }

 private:
  // Tags must be unique per kind; collecting them also checks their type.
  void collectTags(ObjectReader& root) {
    // Outbounds and rule sets must have a tag. Inbounds and DNS servers may go without one and
    // then cannot be referred to.
    collect(root.array("outbounds"), "outbounds", _tags.outbounds, true);
    collect(root.array("inbounds"), "inbounds", _tags.inbounds, false);
    if (const Json* dns = root.object("dns")) {
      // This reader and the one for route below get no finish(), since one member is read here and
      // checkDns and checkRoute go through the whole section later.
      ObjectReader reader(*dns, "dns");
      collect(reader.array("servers"), "dns.servers", _tags.dnsServers, false);
    }
    if (const Json* route = root.object("route")) {
      ObjectReader reader(*route, "route");
      collect(reader.array("rule_set"), "route.rule_set", _tags.ruleSets, true);
    }
  }

  static void collect(const Json* list, const std::string& path,
                      std::set<std::string, std::less<>>& tags, bool required) {
    // An absent section has no tags to collect.
    if (!list) return;
    for (std::size_t i = 0; i < list->size(); ++i) {
      const Json& item = (*list)[i];
      const std::string itemPath = indexPath(path, i);
      if (!item.is_object()) failAt(itemPath, "expected object, got " + typeName(item));
      const auto it = item.find("tag");
      if (it == item.end() || it->is_null()) {
        // A null tag counts as missing. Where tags are optional the item is skipped, so two
        // untagged inbounds do not clash.
        if (required) failAt(memberPath(itemPath, "tag"), "missing");
        continue;
      }
      if (!it->is_string()) {
        failAt(memberPath(itemPath, "tag"), "expected string, got " + typeName(*it));
      }
      const auto tag = it->get<std::string>();
      if (tag.empty()) failAt(memberPath(itemPath, "tag"), "empty tag");
      // insert gives false in second when the tag is already in the set, so the later of two equal
      // tags is the one reported. Each kind has its own set: an inbound and an outbound may share
      // a tag.
      if (!tags.insert(tag).second) {
        failAt(memberPath(itemPath, "tag"), "duplicate tag " + Json(tag).dump());
      }
    }
  }

  void requireOutbound(const std::string& path, const std::string& tag) const {
    // The implicit "auto" group is let through by checkMembers and by the selector's default, not
    // here. A rule or detour that names "auto" therefore needs an outbound with that tag.
    if (!_tags.outbounds.contains(tag)) failAt(path, "no outbound tagged " + Json(tag).dump());
  }

  void requireDnsServer(const std::string& path, const std::string& tag) const {
    if (!_tags.dnsServers.contains(tag)) {
      failAt(path, "no DNS server tagged " + Json(tag).dump());
    }
  }

  void checkLog(const Json& value) {
    ObjectReader reader(value, "log");
    // The value is not used. Many reads below are like this: the validator looks at the members,
    // and the engine takes the values from the document later.
    reader.boolean("disabled");
    checkEnum(reader, "level", kLogLevels, "log level");
    reader.string("output");
    reader.boolean("timestamp");
    reader.finish();
  }

  void checkDns(const Json& value) {
    ObjectReader reader(value, "dns");
    if (const Json* servers = reader.array("servers")) {
      for (std::size_t i = 0; i < servers->size(); ++i) {
        checkDnsServer((*servers)[i], indexPath("dns.servers", i));
      }
    }
    if (const Json* rules = reader.array("rules")) {
      for (std::size_t i = 0; i < rules->size(); ++i) {
        // The last argument selects the DNS action, a server; checkRoute passes false for an
        // outbound.
        checkRule((*rules)[i], indexPath("dns.rules", i), true);
      }
    }
    // The default here is a DNS server, while the member of the same name in route is an outbound.
    if (auto final = reader.string("final")) requireDnsServer(reader.pathOf("final"), *final);
    checkEnum(reader, "strategy", kDomainStrategies, "domain strategy");
    reader.boolean("disable_cache");
    reader.boolean("disable_expire");
    reader.boolean("independent_cache");
    reader.boolean("reverse_mapping");
    reader.integer("cache_capacity", 0);
    reader.string("client_subnet");
    if (const Json* staticIps = reader.object("static_ips")) {
      const std::string path = reader.pathOf("static_ips");
      // The keys are host names chosen by the user, so there is no fixed list of members to read
      // and the object is walked directly.
      for (const auto& [host, addresses] : staticIps->items()) {
        const std::string hostPath = memberPath(path, host);
        if (!addresses.is_array()) {
          failAt(hostPath, "expected array, got " + typeName(addresses));
        }
        for (std::size_t i = 0; i < addresses.size(); ++i) {
          if (!addresses[i].is_string()) {
            failAt(indexPath(hostPath, i), "expected string, got " + typeName(addresses[i]));
          }
          checkAddress(indexPath(hostPath, i), addresses[i].get<std::string>());
        }
      }
    }
    // Read as an object without looking inside; members of fakeip are not checked here.
    reader.object("fakeip");
    reader.finish();
  }

  void checkDnsServer(const Json& value, const std::string& path) {
    ObjectReader reader(value, path);
    reader.string("tag");
    const auto address = reader.requiredString("address");
    // Beyond being present and not empty, the address is not examined here.
    if (address.empty()) failAt(reader.pathOf("address"), "empty address");
    if (auto resolver = reader.string("address_resolver")) {
      requireDnsServer(reader.pathOf("address_resolver"), *resolver);
    }
    if (auto detour = reader.string("detour")) requireOutbound(reader.pathOf("detour"), *detour);
    checkEnum(reader, "address_strategy", kDomainStrategies, "domain strategy");
    checkEnum(reader, "strategy", kDomainStrategies, "domain strategy");
    reader.string("client_subnet");
    reader.finish();
  }

  // Route and DNS rules share their conditions; they differ in the action.
  void checkRule(const Json& value, const std::string& path, bool dnsRule) {
    ObjectReader reader(value, path);
    const auto type = reader.string("type");
    // A missing type and "default" are treated alike: the conditions then stand in the rule
    // itself. A "logical" rule keeps them in its sub-rules and joins them by mode.
    if (type && *type == "logical") {
      const auto mode = reader.requiredString("mode");
      if (mode != "and" && mode != "or") {
        failAt(reader.pathOf("mode"), "unknown mode " + Json(mode).dump());
      }
      const Json* rules = reader.array("rules");
      if (!rules || rules->empty()) failAt(reader.pathOf("rules"), "missing");
      for (std::size_t i = 0; i < rules->size(); ++i) {
        // Sub-rules go to checkRuleConditions and not back to checkRule, so logical rules nest one
        // level deep and the action stays with the outer rule.
        checkRuleConditions((*rules)[i], indexPath(reader.pathOf("rules"), i));
      }
    } else if (type && *type != "default") {
      failAt(reader.pathOf("type"), "unknown rule type " + Json(*type).dump());
    } else {
      readConditions(reader);
    }
    reader.boolean("invert");
    // Both kinds of rule need an action: a DNS rule names a server, a route rule an outbound.
    if (dnsRule) {
      const auto server = reader.requiredString("server");
      requireDnsServer(reader.pathOf("server"), server);
      // A DNS TTL is a 32-bit field, hence the upper limit.
      reader.integer("rewrite_ttl", 0, UINT32_MAX);
      reader.boolean("disable_cache");
      reader.string("client_subnet");
      if (auto outbounds = reader.stringList("outbound")) {
        for (std::size_t i = 0; i < outbounds->size(); ++i) {
          const auto& tag = (*outbounds)[i];
          // "any" is accepted as a word of its own, whether or not an outbound has that tag.
          if (tag != "any") requireOutbound(indexPath(reader.pathOf("outbound"), i), tag);
        }
      }
    } else {
      const auto outbound = reader.requiredString("outbound");
      requireOutbound(reader.pathOf("outbound"), outbound);
    }
    reader.finish();
  }

  void checkRuleConditions(const Json& value, const std::string& path) {
    ObjectReader reader(value, path);
    readConditions(reader);
    reader.boolean("invert");
    reader.finish();
  }

  // Works on the caller's reader, so that conditions and action are read from the same object and
  // the caller can add its own members before finish().
  void readConditions(ObjectReader& reader) {
    for (auto key : {"domain", "domain_suffix", "domain_keyword", "domain_regex", "geosite",
                     "source_geoip", "geoip", "query_type", "protocol", "package_name",
                     "process_name", "process_path", "user", "wifi_ssid", "wifi_bssid",
                     "clash_mode", "port_range", "source_port_range"}) {
      // The entries are taken as plain strings; the content of a regular expression or a port
      // range is not checked here.
      reader.stringList(key);
    }
    for (auto key : {"ip_cidr", "source_ip_cidr"}) {
      if (auto prefixes = reader.stringList(key)) {
        for (std::size_t i = 0; i < prefixes->size(); ++i) {
          checkPrefix(indexPath(reader.pathOf(key), i), (*prefixes)[i]);
        }
      }
    }
    if (auto inbounds = reader.stringList("inbound")) {
      for (std::size_t i = 0; i < inbounds->size(); ++i) {
        // Unlike the rule sets further down, an inbound that the document does not define is an
        // error.
        if (!_tags.inbounds.contains((*inbounds)[i])) {
          failAt(indexPath(reader.pathOf("inbound"), i),
                 "no inbound tagged " + Json((*inbounds)[i]).dump());
        }
      }
    }
    if (auto network = reader.stringList("network")) {
      for (std::size_t i = 0; i < network->size(); ++i) {
        if ((*network)[i] != "tcp" && (*network)[i] != "udp") {
          failAt(indexPath(reader.pathOf("network"), i),
                 "unknown network " + Json((*network)[i]).dump());
        }
      }
    }
    for (auto key : {"port", "source_port"}) {
      const Json* ports = reader.any(key);
      if (!ports) continue;
      const bool isList = ports->is_array();
      // A single port is wrapped, 443 becoming [443], so that one loop serves both forms. isList
      // is kept so that the error path has an index just when the document has a list.
      const Json list = isList ? *ports : Json::array({*ports});
      for (std::size_t i = 0; i < list.size(); ++i) {
        const Json& port = list[i];
        // The type is tested first, so "443" as a string fails before any conversion. 0 and 65535
        // pass, -1 and 65536 fail; an unsigned number too large for int64 turns negative in the
        // conversion and fails as well.
        if (!port.is_number_integer() || port.get<std::int64_t>() < 0 ||
            port.get<std::int64_t>() > 65535) {
          failAt(isList ? indexPath(reader.pathOf(key), i) : reader.pathOf(key),
                 "expected port number, got " + port.dump());
        }
      }
    }
    if (auto ruleSets = reader.stringList("rule_set")) {
      // References to rule sets the document does not define are kept; the
      // engine ignores such rules when it starts.
      (void)ruleSets;
    }
    reader.boolean("ip_is_private");
    reader.boolean("rule_set_ipcidr_match_source");
    reader.boolean("ip_accept_any");
  }

  void checkListen(ObjectReader& reader) {
    // Shared by the mixed and direct inbounds; checkTun reads its own members. The listen address
    // must be a literal IP address.
    if (auto listen = reader.string("listen")) checkAddress(reader.pathOf("listen"), *listen);
    reader.integer("listen_port", 0, 65535);
    reader.boolean("tcp_fast_open");
    reader.boolean("tcp_multi_path");
    reader.boolean("udp_fragment");
    reader.stringOrInteger("udp_timeout");
    if (auto detour = reader.string("detour")) {
      // An inbound's detour leads to another inbound, whereas the detour in checkDial and
      // checkDnsServer is an outbound.
      if (!_tags.inbounds.contains(*detour)) {
        failAt(reader.pathOf("detour"), "no inbound tagged " + Json(*detour).dump());
      }
    }
    reader.boolean("sniff");
    reader.boolean("sniff_override_destination");
    reader.string("sniff_timeout");
    checkEnum(reader, "domain_strategy", kDomainStrategies, "domain strategy");
    reader.boolean("udp_disable_domain_unmapping");
  }

  void checkInbounds(const Json& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string path = indexPath("inbounds", i);
      ObjectReader reader(list[i], path);
      // Read first because it decides which other members are read from this entry.
      const auto type = reader.requiredString("type");
      reader.string("tag");
      if (!oneOf(kInboundTypes, type)) {
        failAt(reader.pathOf("type"), "unknown inbound type " + Json(type).dump());
      }
      if (type == "tun") {
        checkTun(reader);
      } else {
        checkListen(reader);
        if (type == "mixed") {
          reader.boolean("set_system_proxy");
          if (const Json* users = reader.array("users")) {
            for (std::size_t u = 0; u < users->size(); ++u) {
              // Each user is an object of its own and needs both members, so a user name without a
              // password is refused.
              ObjectReader user((*users)[u], indexPath(reader.pathOf("users"), u));
              user.requiredString("username");
              user.requiredString("password");
              user.finish();
            }
          }
        } else {
          // This branch is for "direct": unknown types were refused above, and tun and mixed have
          // their own branches.
          if (auto network = reader.string("network");
              network && *network != "tcp" && *network != "udp") {
            failAt(reader.pathOf("network"), "unknown network " + Json(*network).dump());
          }
          reader.string("override_address");
          reader.integer("override_port", 0, 65535);
        }
      }
      reader.finish();
    }
  }

  void checkTun(ObjectReader& reader) {
    reader.string("interface_name");
    reader.integer("mtu", 0, 65535);
    for (auto key : {"inet4_address", "inet6_address", "address", "route_address",
                     "route_exclude_address", "inet4_route_address", "inet6_route_address"}) {
      if (auto prefixes = reader.stringList(key)) {
        for (std::size_t i = 0; i < prefixes->size(); ++i) {
          checkPrefix(indexPath(reader.pathOf(key), i), (*prefixes)[i]);
        }
      }
    }
    for (auto key : {"auto_route", "strict_route", "endpoint_independent_nat", "sniff",
                     "sniff_override_destination", "gso", "auto_redirect"}) {
      reader.boolean(key);
    }
    // A missing stack is accepted. The condition after the initialiser is what picks out unknown
    // values.
    if (auto stack = reader.string("stack");
        stack && *stack != "system" && *stack != "gvisor" && *stack != "mixed") {
      failAt(reader.pathOf("stack"), "unknown stack " + Json(*stack).dump());
    }
    reader.stringOrInteger("udp_timeout");
    reader.string("sniff_timeout");
    checkEnum(reader, "domain_strategy", kDomainStrategies, "domain strategy");
    for (auto key : {"include_interface", "exclude_interface", "include_package",
                     "exclude_package"}) {
      reader.stringList(key);
    }
    // Named to the reader without asking for a type, so their values are not checked here.
    reader.ignore({"include_uid", "include_uid_range", "exclude_uid", "exclude_uid_range",
                   "include_android_user", "platform"});
  }

  void checkDial(ObjectReader& reader) {
    // The dial options are shared by direct, shadowsocks and trojan, which call this after or
    // before reading members of their own.
    if (auto detour = reader.string("detour")) requireOutbound(reader.pathOf("detour"), *detour);
    reader.string("bind_interface");
    if (auto address = reader.string("inet4_bind_address")) {
      checkAddress(reader.pathOf("inet4_bind_address"), *address);
    }
    if (auto address = reader.string("inet6_bind_address")) {
      checkAddress(reader.pathOf("inet6_bind_address"), *address);
    }
    reader.integer("routing_mark", 0);
    reader.boolean("reuse_addr");
    reader.string("connect_timeout");
    reader.boolean("tcp_fast_open");
    reader.boolean("tcp_multi_path");
    reader.boolean("udp_fragment");
    checkEnum(reader, "domain_strategy", kDomainStrategies, "domain strategy");
    reader.string("fallback_delay");
  }

  void checkServer(ObjectReader& reader) {
    const auto server = reader.requiredString("server");
    if (server.empty()) failAt(reader.pathOf("server"), "empty server address");
    // The range starts at 1 as a server must have a real port; listen_port and override_port allow
    // 0.
    reader.requiredInteger("server_port", 1, 65535);
  }

  void checkTls(const Json& value, const std::string& path) {
    ObjectReader reader(value, path);
    reader.boolean("enabled");
    reader.string("server_name");
    reader.boolean("insecure");
    reader.boolean("disable_sni");
    reader.stringList("alpn");
    reader.string("min_version");
    reader.string("max_version");
    reader.stringList("cipher_suites");
    reader.stringList("certificate");
    reader.string("certificate_path");
    // These four are read as objects without checking what is inside them, while the other TLS
    // members are read one by one.
    reader.object("utls");
    reader.object("reality");
    reader.object("ech");
    reader.object("tls_fragment");
    reader.finish();
  }

  void checkMembers(ObjectReader& reader, bool required) {
    const Json* members = reader.array("outbounds");
    if (!members) {
      // required decides about an absent list; an empty one fails in either case, because a group
      // needs something to choose from.
      if (required) failAt(reader.pathOf("outbounds"), "missing");
      return;
    }
    if (members->empty()) failAt(reader.pathOf("outbounds"), "empty member list");
    for (std::size_t i = 0; i < members->size(); ++i) {
      const std::string path = indexPath(reader.pathOf("outbounds"), i);
      const Json& member = (*members)[i];
      if (!member.is_string()) failAt(path, "expected string, got " + typeName(member));
      const auto tag = member.get<std::string>();
      // "auto" names the url-test group the core adds when the document has none.
      if (tag == "auto" && !_tags.outbounds.contains(tag)) continue;
      requireOutbound(path, tag);
    }
  }

  void checkOutbounds(const Json& list) {
    for (std::size_t i = 0; i < list.size(); ++i) {
      const std::string path = indexPath("outbounds", i);
      ObjectReader reader(list[i], path);
      const auto type = reader.requiredString("type");
      if (!oneOf(kOutboundTypes, type)) {
        failAt(reader.pathOf("type"), "unknown outbound type " + Json(type).dump());
      }
      // collectTags has already refused missing, empty and duplicate tags; here the member is read
      // again through this entry's own reader.
      reader.requiredString("tag");
      if (type == "selector") {
        checkMembers(reader, true);
        if (auto def = reader.string("default")) {
          bool listed = false;
          // The dereference relies on checkMembers having run with required set, which refuses a
          // missing list. It has also made sure that each member is a string.
          for (const auto& member : (*reader.array("outbounds"))) listed |= member == *def;
          // With members "a" and "b", a default of "auto" passes as long as no outbound has that
          // tag. Once one has, it must be in the list like any other default.
          const bool implicitAuto = *def == "auto" && !_tags.outbounds.contains("auto");
          if (!listed && !implicitAuto) {
            failAt(reader.pathOf("default"), "not a member: " + Json(*def).dump());
          }
        }
        reader.boolean("interrupt_exist_connections");
      } else if (type == "urltest") {
        checkMembers(reader, true);
        reader.string("url");
        reader.string("interval");
        reader.integer("tolerance", 0, 65535);
        reader.string("idle_timeout");
        reader.boolean("interrupt_exist_connections");
      } else if (type == "direct") {
        checkDial(reader);
        reader.string("override_address");
        reader.integer("override_port", 0, 65535);
        reader.integer("proxy_protocol", 0, 2);
        if (const Json* fragment = reader.object("tls_fragment")) {
          // A nested object gets its own reader and finish(), with the outer path in front so that
          // errors point to the inner member.
          ObjectReader tls(*fragment, reader.pathOf("tls_fragment"));
          tls.boolean("enabled");
          tls.string("size");
          tls.string("sleep");
          tls.finish();
        }
      } else if (type == "shadowsocks") {
        checkServer(reader);
        checkDial(reader);
        const auto method = reader.requiredString("method");
        // Asks the cipher code instead of a list in this file, so a method is refused here when
        // the cipher does not know it.
        if (!ConfigValidator::isSupportedShadowsocksMethod(method)) {
          failAt(reader.pathOf("method"), "unsupported shadowsocks method " + Json(method).dump());
        }
        reader.requiredString("password");
        reader.string("plugin");
        reader.string("plugin_opts");
        reader.string("network");
        reader.ignore({"udp_over_tcp", "multiplex"});
      } else if (type == "trojan") {
        checkServer(reader);
        checkDial(reader);
        reader.requiredString("password");
        reader.string("network");
        // A trojan outbound without tls passes; when the member is there it must be an object, and
        // its members are checked.
        if (const Json* tls = reader.object("tls")) checkTls(*tls, reader.pathOf("tls"));
        reader.ignore({"multiplex", "transport"});
      }
      reader.finish();
    }
  }

  void checkRoute(const Json& value) {
    ObjectReader reader(value, "route");
    if (const Json* rules = reader.array("rules")) {
      for (std::size_t i = 0; i < rules->size(); ++i) {
        checkRule((*rules)[i], indexPath("route.rules", i), false);
      }
    }
    if (const Json* ruleSets = reader.array("rule_set")) {
      for (std::size_t i = 0; i < ruleSets->size(); ++i) {
        ObjectReader set((*ruleSets)[i], indexPath("route.rule_set", i));
        set.string("tag");
        const auto type = set.requiredString("type");
        if (type != "local" && type != "remote" && type != "inline") {
          failAt(set.pathOf("type"), "unknown rule set type " + Json(type).dump());
        }
        set.string("format");
        set.string("path");
        set.string("url");
        if (auto detour = set.string("download_detour")) {
          // Rule sets may be fetched through an outbound, so the tag has to exist like that of a
          // detour.
          requireOutbound(set.pathOf("download_detour"), *detour);
        }
        set.string("update_interval");
        // The rules of a rule set are read as an array and not gone through checkRule: they stand
        // without an outbound or server of their own.
        set.array("rules");
        set.finish();
      }
    }
    // Optional, but when given it must name an outbound of the document.
    if (auto final = reader.string("final")) requireOutbound(reader.pathOf("final"), *final);
    reader.boolean("auto_detect_interface");
    reader.boolean("override_android_vpn");
    reader.string("default_interface");
    reader.integer("default_mark", 0);
    reader.object("geoip");
    reader.object("geosite");
    reader.finish();
  }

  void checkExperimental(const Json& value) {
    ObjectReader reader(value, "experimental");
    if (const Json* cache = reader.object("cache_file")) {
      // cache_file and clash_api are walked member by member; v2ray_api below is read as an object
      // and not looked into.
      ObjectReader file(*cache, reader.pathOf("cache_file"));
      file.boolean("enabled");
      file.string("path");
      file.string("cache_id");
      file.boolean("store_fakeip");
      file.boolean("store_rdrc");
      file.string("rdrc_timeout");
      file.finish();
    }
    if (const Json* clash = reader.object("clash_api")) {
      ObjectReader api(*clash, reader.pathOf("clash_api"));
      api.string("external_controller");
      api.string("external_ui");
      api.string("external_ui_download_url");
      api.string("external_ui_download_detour");
      api.string("secret");
      api.string("default_mode");
      api.stringList("access_control_allow_origin");
      api.boolean("access_control_allow_private_network");
      api.finish();
    }
    reader.object("v2ray_api");
    reader.finish();
  }

  const Json& _document;
  Tags _tags;
};

// A null member counts as absent (ObjectReader), and the engine, which reads
// the document after validation, takes it so: such members are left out.
// Null elements of arrays are values and stay.
void dropNullMembers(Json& value) {
  // {"a": null, "b": [null, {"c": null}]} becomes {"b": [null, {}]}: the array keeps its null
  // element, and an object left without members stays as an empty object.
  if (value.is_array()) {
    for (Json& item : value) dropNullMembers(item);
    return;
  }
  // Strings, numbers, booleans and null itself have nothing inside to drop.
  if (!value.is_object()) return;
  Json::object_t kept;
  kept.reserve(value.size());
  // get_ref gives the object's own storage, so the values can be moved out instead of copied. The
  // old object is not read again before it is replaced at the end.
  for (auto& member : value.get_ref<Json::object_t&>()) {
    if (member.second.is_null()) continue;
    // Cleans the member before it is moved, so kept receives values that are already free of nulls
    // at every depth. The members keep their order.
    dropNullMembers(member.second);
    // The vector's own append: the keys are unique already, and ordered_map's
    // emplace would look each one up again.
    kept.emplace_back(member.first, std::move(member.second));
  }
  value = Json(std::move(kept));
}

}  // namespace

bool ConfigValidator::isSupportedShadowsocksMethod(std::string_view method) {
  return ShadowsocksCipher::findMethod(method) != nullptr;
}

Json ConfigValidator::validate(Json document) {
  // Tested before the validator is built, because its root reader expects an object; a document
  // such as [] is refused here.
  if (!document.is_object()) {
    throw ValidationError("configuration: expected object, got " + typeName(document));
  }
  // The document is a by-value copy that may be changed, but not before run has returned, since
  // the validator reads it by reference. If run throws, nothing is returned.
  DocumentValidator(document).run();
  dropNullMembers(document);
  return document;
}

Json ConfigValidator::validateText(std::string_view text) {
  // Catches a text of nothing but JSON white space, including an empty one, so that the user gets
  // a clear message and not a parser error.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    throw ValidationError("configuration is empty");
  }
  return validate(parseJsonText(text));
}

}  // namespace libcore
