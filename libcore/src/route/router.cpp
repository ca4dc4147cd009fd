/*
 * Builds one ordered list of rules from two sources and then picks an outbound for each
 * connection. The constructor turns the option record's rules, then the document's route rules,
 * into Rule objects, so position in the list is priority. A part that cannot be evaluated makes
 * its rule inert, with the reason kept in _inert for the log. route() only reads this state: the
 * first matching rule wins, and the LAN test, the region test and the default outbound follow when
 * none does.
 */
#include "route/router.h"

#include "route/domain_expression.h"

#include <algorithm>

#include "box_logger.h"
#include "outbound/outbound.h"
#include "outbound/outbound_set.h"

namespace libcore {
namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values, which a
// plain char can hold for bytes above 127.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Cuts at commas, trims blanks and tabs, and drops empty items: " a, ,b" gives "a" and "b". There
// is no escape, so a comma always ends an item.
std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t start = 0;
  while (start <= text.size()) {
    // Without a further comma, find gives npos and min cuts it to the text's size; start then
    // becomes size + 1 and the loop ends.
    const auto end = std::min(text.find(',', start), text.size());
    std::string item = text.substr(start, end - start);
    // For an item of blanks alone find_first_not_of gives npos, so everything is erased; in the
    // next line npos + 1 wraps to 0, which is valid on the empty string.
    item.erase(0, item.find_first_not_of(" \t"));
    item.erase(item.find_last_not_of(" \t") + 1);
    if (!item.empty()) items.push_back(item);
    start = end + 1;
  }
  return items;
}

// Accepts a single value as well as an array; a missing or null field gives an empty list, and
// values of other types are skipped. Integers become decimal text (443 gives "443"), so numeric
// ports pass through the same parser as textual ones.
std::vector<std::string> jsonList(const Json& rule, const char* key) {
  std::vector<std::string> items;
  const auto it = rule.find(key);
  if (it == rule.end() || it->is_null()) return items;
  if (it->is_string()) {
    items.push_back(it->get<std::string>());
  } else if (it->is_array()) {
    for (const auto& item : *it) {
      if (item.is_string()) items.push_back(item.get<std::string>());
      if (item.is_number_integer()) items.push_back(std::to_string(item.get<int>()));
    }
  } else if (it->is_number_integer()) {
    items.push_back(std::to_string(it->get<int>()));
  }
  return items;
}

struct Prefix {
  asio::ip::address address;
  int bits = 0;

  static std::optional<Prefix> parse(const std::string& text) {
    const auto slash = text.find('/');
    std::error_code error;
    Prefix prefix;
    prefix.address = asio::ip::make_address(text.substr(0, slash), error);
    if (error) return std::nullopt;
    const int maxBits = prefix.address.is_v4() ? 32 : 128;
    prefix.bits = slash == std::string::npos ? maxBits : std::atoi(text.c_str() + slash + 1);
    if (prefix.bits < 0 || prefix.bits > maxBits) return std::nullopt;
    return prefix;
  }

  // Compares the leading bits byte by byte. The families must agree, so an IPv4-mapped IPv6
  // address is not inside an IPv4 prefix. A length of 0 skips the loop and contains every address
  // of the family.
  bool contains(const asio::ip::address& candidate) const {
    if (candidate.is_v4() != address.is_v4()) return false;
    auto bytesOf = [](const asio::ip::address& a) {
      std::vector<unsigned char> bytes;
      if (a.is_v4()) {
        const auto b = a.to_v4().to_bytes();
        bytes.assign(b.begin(), b.end());
      } else {
        const auto b = a.to_v6().to_bytes();
        bytes.assign(b.begin(), b.end());
      }
      return bytes;
    };
    const auto mine = bytesOf(address);
    const auto theirs = bytesOf(candidate);
    int remaining = bits;
    for (std::size_t i = 0; i < mine.size() && remaining > 0; ++i, remaining -= 8) {
      const unsigned char mask =
          remaining >= 8 ? 0xff : static_cast<unsigned char>(0xff << (8 - remaining));
      if ((mine[i] & mask) != (theirs[i] & mask)) return false;
    }
    return true;
  }
};

struct PortRange {
  int low = 0;
  int high = 0;
};

// Both ends are inclusive and either may be left out: "443" is 443 to 443, ":1024" is 0 to 1024,
// "1000-" is 1000 to 65535. std::stoi throws on text without a number and on overflow, which
// becomes nullopt.
std::optional<PortRange> parsePortRange(const std::string& text) {
  const auto sep = text.find_first_of("-:");
  try {
    if (sep == std::string::npos) {
      const int port = std::stoi(text);
      return PortRange{port, port};
    }
    const std::string low = text.substr(0, sep);
    const std::string high = text.substr(sep + 1);
    return PortRange{low.empty() ? 0 : std::stoi(low), high.empty() ? 65535 : std::stoi(high)};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace

// Different kinds of condition must all hold, while within one kind a single hit is enough. The
// four domain lists form one kind, prefixes and ipIsPrivate another. An empty kind sets no limit.
struct Router::Rule {
  std::vector<std::string> exact;
  std::vector<std::string> suffix;
  std::vector<std::string> keyword;
  std::vector<DomainExpression> expressions;
  std::vector<Prefix> prefixes;
  std::vector<PortRange> ports;
  std::vector<std::string> inbounds;
  std::string network;
  bool ipIsPrivate = false;
  bool invert = false;
  bool inert = false;
  // Used only while option rules are built, to tell placeholders from real rules; matching does
  // not look at it.
  bool hasCondition = false;
  // Borrowed from the OutboundSet; the rule never deletes it.
  Outbound* outbound = nullptr;

  // Compiles a domain expression into the rule; one that is refused makes the
  // rule inert, and `reasons` gets why ("<shown> (<reason>)").
  void addExpression(const std::string& pattern, const std::string& shown, std::vector<std::string>& reasons) {
    auto compiled = compileDomainExpression(pattern);
    if (auto* expression = std::get_if<DomainExpression>(&compiled)) {
      expressions.push_back(std::move(*expression));
    } else {
      // One refused expression disables the whole rule, including the values that were accepted.
      inert = true;
      reasons.push_back(shown + " (" + std::get<std::string>(compiled) + ")");
    }
  }

  bool matches(const RouteRequest& request) const {
    // Must come before the inversion: otherwise an inverted rule that cannot be evaluated would
    // match every connection.
    if (inert) return false;
    const bool result = matchAll(request);
    return invert ? !result : result;
  }

 private:
  bool matchAll(const RouteRequest& request) const {
    const std::string host = lower(request.destination.host);
    const bool isIp = request.destination.isIp();
    if (!exact.empty() || !suffix.empty() || !keyword.empty() || !expressions.empty()) {
      bool hit = false;
      // An address never satisfies a domain condition, not even through a keyword or expression
      // that would fit its digits.
      if (!isIp) {
        hit = std::find(exact.begin(), exact.end(), host) != exact.end();
        for (const auto& s : suffix) {
          hit = hit || host == s ||
                (host.size() > s.size() && host.ends_with(s) &&
                 (s.front() == '.' || host[host.size() - s.size() - 1] == '.'));
        }
        for (const auto& k : keyword) hit = hit || host.find(k) != std::string::npos;
        for (const auto& e : expressions) hit = hit || e.search(host);
      }
      if (!hit) return false;
    }
    if (!prefixes.empty() || ipIsPrivate) {
      // Names are not resolved here, so an address condition fails for every name, "localhost"
      // included.
      if (!isIp) return false;
      // This overload throws on text that is no address, so it relies on the isIp() test above.
      const auto address = asio::ip::make_address(request.destination.host);
      bool hit = ipIsPrivate && isPrivateAddress(request.destination.host);
      for (const auto& prefix : prefixes) hit = hit || prefix.contains(address);
      if (!hit) return false;
    }
    if (!ports.empty()) {
      const int port = request.destination.port;
      if (std::none_of(ports.begin(), ports.end(),
                       [port](const PortRange& r) { return port >= r.low && port <= r.high; })) {
        return false;
      }
    }
    if (!network.empty() && network != (request.udp ? "udp" : "tcp")) return false;
    if (!inbounds.empty() &&
        std::find(inbounds.begin(), inbounds.end(), request.inboundTag) == inbounds.end()) {
      return false;
    }
    return true;
  }
};

// Works on the text alone, without a DNS lookup: of all names only "localhost", in any case,
// counts as private.
bool isPrivateAddress(const std::string& host) {
  if (lower(host) == "localhost") return true;
  std::error_code error;
  const auto address = asio::ip::make_address(host, error);
  if (error) return false;
  if (address.is_loopback() || address.is_unspecified()) return true;
  if (address.is_v4()) {
    // Besides the three private IPv4 blocks these are link-local addresses and the shared space of
    // carrier-grade NAT. The literals are valid, so the result of parse is dereferenced unchecked.
    for (const char* range : {"10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16", "169.254.0.0/16",
                              "100.64.0.0/10"}) {
      if (Prefix::parse(range)->contains(address)) return true;
    }
    return false;
  }
  const auto v6 = address.to_v6();
  if (v6.is_link_local() || v6.is_site_local()) return true;
  if (v6.is_v4_mapped()) {
    return isPrivateAddress(asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string());
  }
  // Seven bits give the mask 0xfe, so addresses starting with fc and with fd are both covered.
  return Prefix::parse("fc00::/7")->contains(address);
}

// The outbound pointers taken here are kept for the router's lifetime, so the outbounds must
// outlive it.
Router::Router(const Json& document, const CoreOptions& options, const OutboundSet& outbounds,
               const GeoIpFiles& geo)
    : _default(outbounds.defaultOutbound()),
      _bypass(outbounds.bypassOutbound()),
      _bypassLan(options.bypassLan),
      _region(std::make_unique<RegionMatcher>(options.region, geo)) {
  // Option rules: "full:", "domain:", "keyword:", "regexp:" prefixes; a bare
  // entry is a domain suffix.
  for (std::size_t i = 0; i < options.rules.size(); ++i) {
    const OptionRule& source = options.rules[i];
    auto rule = std::make_unique<Rule>();
    const std::string name = "option rule " + std::to_string(i);
    if (source.domains) {
      // Lower-casing the field first lets the prefixes be written in any case and makes the names
      // comparable with the lower-cased host.
      for (const auto& item : splitList(lower(*source.domains))) {
        rule->hasCondition = true;
        // rfind with position 0 tests only the start of the item; each substr below skips exactly
        // the length of its prefix, 5 for "full:".
        if (item.rfind("full:", 0) == 0) {
          rule->exact.push_back(item.substr(5));
        } else if (item.rfind("domain:", 0) == 0) {
          rule->suffix.push_back(item.substr(7));
        } else if (item.rfind("keyword:", 0) == 0) {
          rule->keyword.push_back(item.substr(8));
        } else if (item.rfind("regexp:", 0) == 0) {
          rule->addExpression(item.substr(7), name + ": invalid expression " + item, _inert);
        } else {
          rule->suffix.push_back(item);
        }
      }
    }
    if (source.ip) {
      for (const auto& item : splitList(*source.ip)) {
        rule->hasCondition = true;
        if (auto prefix = Prefix::parse(item)) {
          rule->prefixes.push_back(*prefix);
        } else {
          _inert.push_back(name + ": invalid address " + item);
          // The rule is disabled rather than the item left out: if its only address were dropped,
          // no address test would remain to limit it.
          rule->inert = true;
        }
      }
    }
    if (source.port) {
      for (const auto& item : splitList(*source.port)) {
        rule->hasCondition = true;
        if (auto range = parsePortRange(item)) {
          rule->ports.push_back(*range);
        } else {
          _inert.push_back(name + ": invalid port " + item);
          rule->inert = true;
        }
      }
    }
    if ((source.ruleSetUrl && !source.ruleSetUrl->empty()) ||
        (source.protocol && !source.protocol->empty())) {
      rule->hasCondition = true;
      rule->inert = true;
      _inert.push_back(name + ": rule sets and protocol conditions are not supported");
    }
    // A rule without any condition is the record's placeholder; it adds nothing.
    if (!rule->hasCondition) continue;
    rule->network = source.network;
    if (source.outbound == "bypass") {
      rule->outbound = _bypass;
    } else if (source.outbound == "block") {
      rule->outbound = outbounds.blockOutbound();
    } else {
      rule->outbound = _default;
    }
    // The set may lack the wanted outbound. The rule is then dropped and the connection falls
    // through to later rules.
    if (!rule->outbound) continue;
    _rules.push_back(std::move(rule));
  }

  const auto route = document.find("route");
  // Without a route object holding a rules array the option rules stand alone.
  if (route == document.end() || !route->is_object()) return;
  const auto rules = route->find("rules");
  if (rules == route->end() || !rules->is_array()) return;
  for (std::size_t i = 0; i < rules->size(); ++i) {
    const Json& source = (*rules)[i];
    auto rule = std::make_unique<Rule>();
    const std::string name = "route.rules[" + std::to_string(i) + "]";
    // A null result drops the rule at the end of the loop; reasons recorded for it until then stay
    // in _inert.
    rule->outbound = outbounds.find(source.value("outbound", ""));
    rule->invert = source.value("invert", false);
    if (source.value("type", "default") == "logical") {
      rule->inert = true;
      _inert.push_back(name + ": logical rules are not supported");
    }
    for (const auto& item : jsonList(source, "domain")) rule->exact.push_back(lower(item));
    for (const auto& item : jsonList(source, "domain_suffix")) rule->suffix.push_back(lower(item));
    for (const auto& item : jsonList(source, "domain_keyword")) {
      rule->keyword.push_back(lower(item));
    }
    for (const auto& item : jsonList(source, "domain_regex")) {
      rule->addExpression(item, name + ": invalid expression " + item, _inert);
    }
    for (const auto& item : jsonList(source, "ip_cidr")) {
      if (auto prefix = Prefix::parse(item)) rule->prefixes.push_back(*prefix);
    }
    for (const auto& item : jsonList(source, "port")) {
      if (auto range = parsePortRange(item)) rule->ports.push_back(*range);
    }
    for (const auto& item : jsonList(source, "port_range")) {
      if (auto range = parsePortRange(item)) rule->ports.push_back(*range);
    }
    rule->inbounds = jsonList(source, "inbound");
    const auto networks = jsonList(source, "network");
    // Only a single entry restricts the rule. A list of "tcp" and "udp" covers both values a
    // request can have, so it is left as no limit.
    if (networks.size() == 1) rule->network = networks.front();
    rule->ipIsPrivate = source.value("ip_is_private", false);
    // The presence of a key is enough, whatever its value. The search stops at the first one
    // found, so a rule gets at most one reason from this list.
    for (const char* key : {"rule_set", "geosite", "geoip", "protocol", "process_name",
                            "process_path", "package_name", "source_ip_cidr", "source_port",
                            "source_port_range", "user", "clash_mode", "wifi_ssid", "wifi_bssid",
                            "source_geoip"}) {
      if (source.contains(key)) {
        rule->inert = true;
        _inert.push_back(name + ": condition " + key + " is not supported");
        break;
      }
    }
    if (rule->outbound) _rules.push_back(std::move(rule));
  }
}

// Defined here because Rule is incomplete in the header, and destroying the vector of unique_ptr
// needs the full type.
Router::~Router() = default;

// Inert rules stay in the list and are passed over by matches(). The LAN and region tests come
// after the rules, so an explicit rule can override them; without a bypass outbound both are
// skipped.
Outbound* Router::route(const RouteRequest& request) const {
  for (const auto& rule : _rules) {
    if (rule->matches(request)) return rule->outbound;
  }
  if (_bypassLan && _bypass && isPrivateAddress(request.destination.host)) return _bypass;
  if (_region && _bypass && _region->inRegion(request.destination)) return _bypass;
  return _default;
}

}  // namespace libcore
