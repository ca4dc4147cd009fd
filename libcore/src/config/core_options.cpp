/*
 * Turns the text of an option record into a CoreOptions, which holds the settings twice: as typed
 * fields and as one complete JSON record. fromJsonText parses the text, starts from defaults(),
 * lets parseRecord check the members and fill the typed fields, and then lays the input over a
 * fresh default record. Many members have no typed field here; they are read purely to be checked,
 * and reach the result through that merge alone. Checking has to come first, because the merge
 * copies values without looking at them.
 */
#include "config/core_options.h"

#include <array>

#include "groups/url_tester.h"

namespace libcore {
namespace {

// The record with every member at its default, in the record's own order.
Json defaultRecord() {
  // One value serves both "warp" and "warp2", so a default changed here changes for both.
  const Json warp = {{"enable", false},       {"mode", "proxy_over_warp"},
                     {"wireguard-config", ""}, {"license-key", ""},
                     {"account-id", ""},       {"access-token", ""},
                     {"clean-ip", "auto"},     {"clean-port", 0},
                     {"noise", "1-3"},         {"noise-size", "10-30"},
                     {"noise-delay", "10-30"}, {"noise-mode", "m6"}};
  // These values never pass through parseRecord, so a changed default has to be held against its
  // checks by hand. Members that also have a typed field take that default from CoreOptions, and
  // the two must agree. Json::array states outright that "rules" is a list, as nested braces alone
  // can also be read as an object.
  return Json{
      {"region", "other"},
      {"block-ads", false},
      {"execute-config-as-is", false},
      {"log-level", "warn"},
      {"resolve-destination", false},
      {"ipv6-mode", "ipv4_only"},
      {"remote-dns-address", "udp://1.1.1.1"},
      {"remote-dns-domain-strategy", ""},
      {"direct-dns-address", "1.1.1.1"},
      {"direct-dns-domain-strategy", ""},
      {"mixed-port", 12334},
      {"tproxy-port", 12335},
      {"local-dns-port", 16450},
      {"tun-implementation", "mixed"},
      {"mtu", 9000},
      {"strict-route", true},
      {"connection-test-url", "http://cp.cloudflare.com/"},
      {"url-test-interval", 600},
      {"enable-clash-api", true},
      {"clash-api-port", 16756},
      {"enable-tun", false},
      {"enable-tun-service", false},
      {"set-system-proxy", true},
      {"bypass-lan", false},
      {"allow-connection-from-lan", false},
      {"enable-fake-dns", false},
      {"enable-dns-routing", true},
      {"independent-dns-cache", true},
      {"rules",
       Json::array({Json{{"rule-set-url", nullptr},
                         {"domains", nullptr},
                         {"ip", nullptr},
                         {"port", nullptr},
                         {"protocol", nullptr},
                         {"network", ""},
                         {"outbound", "proxy"}}})},
      {"mux", {{"enable", false}, {"padding", false}, {"max-streams", 8}, {"protocol", "h2mux"}}},
      {"tls-tricks",
       {{"enable-fragment", false},
        {"fragment-size", "10-30"},
        {"fragment-sleep", "2-8"},
        {"mixed-sni-case", false},
        {"enable-padding", false},
        {"padding-size", "1-1500"}}},
      {"warp", warp},
      {"warp2", warp},
  };
}

// Returns the member's text if it is one of the values, or the fallback if the member is absent.
// The fallback itself is not checked against the list, so callers that want just the check pass ""
// and drop the result.
template <std::size_t N>
std::string choose(ObjectReader& reader, std::string_view key,
                   const std::array<std::string_view, N>& values, const std::string& fallback) {
  auto value = reader.string(key);
  if (!value) return fallback;
  for (auto v : values) {
    if (v == *value) return *value;
  }
  std::string expected;
  // dump() puts quotes around each value, so an allowed empty text stays visible: for a rule's
  // network the list reads "", "tcp", "udp".
  for (std::size_t i = 0; i < N; ++i) expected += (i ? ", " : "") + Json(std::string(values[i])).dump();
  // No return follows, so this path relies on failAt throwing.
  failAt(reader.pathOf(key), "unknown value " + Json(*value).dump() + " (expected one of " +
                                 expected + ")");
}

// The empty text is a permitted choice and is what the default record holds.
constexpr std::array<std::string_view, 5> kDomainStrategies = {"", "prefer_ipv6", "prefer_ipv4",
                                                               "ipv4_only", "ipv6_only"};

// An absent member passes; allowEmpty decides only about a member that is present with empty text.
void rangeMember(ObjectReader& reader, std::string_view key, bool allowEmpty) {
  if (auto text = reader.string(key); text && !isValidRangeText(*text, allowEmpty)) {
    failAt(reader.pathOf(key), "invalid range " + Json(*text).dump());
  }
}

// Empty text fails as well as pure whitespace, since the search finds no other character in
// either. An absent member passes, which leaves the default in force.
void notBlank(ObjectReader& reader, std::string_view key) {
  if (auto text = reader.string(key);
      text && text->find_first_not_of(" \t\r\n") == std::string::npos) {
    failAt(reader.pathOf(key), "must not be blank");
  }
}

// Checks one warp object and keeps nothing from it. The path tells "warp" from "warp2" in error
// texts.
void checkWarp(const Json& value, const std::string& path) {
  ObjectReader reader(value, path);
  reader.boolean("enable");
  choose(reader, "mode", std::array<std::string_view, 2>{"proxy_over_warp", "warp_over_proxy"}, "");
  for (auto key : {"wireguard-config", "license-key", "account-id", "access-token", "clean-ip",
                   "noise-mode"}) {
    reader.string(key);
  }
  // Zero is allowed here, unlike for the ports in parseRecord, because it is the default value.
  reader.integer("clean-port", 0, 65535);
  for (auto key : {"noise", "noise-size", "noise-delay"}) rangeMember(reader, key, true);
  reader.finish();
}

// The first five members stay unset when absent, which keeps "not given" apart from empty text.
// The port is read as text, not as a number. An absent outbound becomes "proxy", as in the default
// rule.
OptionRule readRule(const Json& value, const std::string& path) {
  ObjectReader reader(value, path);
  OptionRule rule;
  rule.ruleSetUrl = reader.string("rule-set-url");
  rule.domains = reader.string("domains");
  rule.ip = reader.string("ip");
  rule.port = reader.string("port");
  rule.protocol = reader.string("protocol");
  rule.network = choose(reader, "network", std::array<std::string_view, 3>{"", "tcp", "udp"}, "");
  rule.outbound = choose(reader, "outbound",
                         std::array<std::string_view, 3>{"proxy", "bypass", "block"}, "proxy");
  reader.finish();
  return rule;
}

// Expects options to hold the defaults already, since several absent members keep the value found
// there. It may throw halfway with some fields changed, so the caller must discard options on
// failure.
void parseRecord(const Json& input, CoreOptions& options) {
  ObjectReader reader(input, "");
  options.region = choose(reader, "region",
                          std::array<std::string_view, 5>{"ir", "cn", "ru", "af", "other"},
                          options.region);
  options.blockAds = reader.boolean("block-ads").value_or(options.blockAds);
  reader.boolean("execute-config-as-is");
  const auto level = choose(
      reader, "log-level",
      std::array<std::string_view, 7>{"trace", "debug", "info", "warn", "error", "fatal", "panic"},
      "warn");
  // The dereference needs logLevelFromName to know all seven names above; a level added to the
  // list must be added there too.
  options.logLevel = *logLevelFromName(level);
  reader.boolean("resolve-destination");
  choose(reader, "ipv6-mode",
         std::array<std::string_view, 4>{"ipv4_only", "prefer_ipv4", "prefer_ipv6", "ipv6_only"},
         "");
  // The blank check comes before the assignment, so a blank address never replaces the default.
  // The member is then read a second time for its value.
  notBlank(reader, "remote-dns-address");
  options.remoteDnsAddress = reader.string("remote-dns-address").value_or(options.remoteDnsAddress);
  choose(reader, "remote-dns-domain-strategy", kDomainStrategies, "");
  notBlank(reader, "direct-dns-address");
  options.directDnsAddress = reader.string("direct-dns-address").value_or(options.directDnsAddress);
  choose(reader, "direct-dns-domain-strategy", kDomainStrategies, "");
  // The range check keeps the value within 16 bits, so the cast loses nothing.
  options.mixedPort = static_cast<std::uint16_t>(
      reader.integer("mixed-port", 1, 65535).value_or(options.mixedPort));
  reader.integer("tproxy-port", 1, 65535);
  reader.integer("local-dns-port", 1, 65535);
  choose(reader, "tun-implementation",
         std::array<std::string_view, 3>{"mixed", "system", "gvisor"}, "");
  reader.integer("mtu", 0, 65535);
  reader.boolean("strict-route");
  if (auto url = reader.string("connection-test-url")) {
    if (!HttpUrl::parse(*url)) {
      failAt(reader.pathOf("connection-test-url"), "not an http:// or https:// URL: " + Json(*url).dump());
    }
    options.connectionTestUrl = *url;
  }
  options.urlTestIntervalSeconds =
      reader.integer("url-test-interval", 0).value_or(options.urlTestIntervalSeconds);
  reader.boolean("enable-clash-api");
  reader.integer("clash-api-port", 1, 65535);
  // Absent means false here whatever options held before, in line with the default record.
  options.enableTun = reader.boolean("enable-tun").value_or(false);
  options.enableTunService = reader.boolean("enable-tun-service").value_or(false);
  options.setSystemProxy = reader.boolean("set-system-proxy").value_or(options.setSystemProxy);
  options.bypassLan = reader.boolean("bypass-lan").value_or(false);
  options.allowConnectionFromLan = reader.boolean("allow-connection-from-lan").value_or(false);
  reader.boolean("enable-fake-dns");
  reader.boolean("enable-dns-routing");
  reader.boolean("independent-dns-cache");
  if (const Json* rules = reader.array("rules")) {
    // A given list replaces the default rule instead of adding to it, so an empty array leaves no
    // rules at all.
    options.rules.clear();
    for (std::size_t i = 0; i < rules->size(); ++i) {
      options.rules.push_back(readRule((*rules)[i], indexPath("rules", i)));
    }
  }
  // Nested objects get their own reader, with a path prefix for errors and their own finish().
  if (const Json* mux = reader.object("mux")) {
    ObjectReader sub(*mux, "mux");
    sub.boolean("enable");
    sub.boolean("padding");
    sub.integer("max-streams", 1);
    choose(sub, "protocol", std::array<std::string_view, 3>{"h2mux", "smux", "yamux"}, "");
    sub.finish();
  }
  if (const Json* tricks = reader.object("tls-tricks")) {
    ObjectReader sub(*tricks, "tls-tricks");
    sub.boolean("enable-fragment");
    rangeMember(sub, "fragment-size", false);
    rangeMember(sub, "fragment-sleep", false);
    sub.boolean("mixed-sni-case");
    sub.boolean("enable-padding");
    rangeMember(sub, "padding-size", false);
    sub.finish();
  }
  if (const Json* warp = reader.object("warp")) checkWarp(*warp, "warp");
  if (const Json* warp = reader.object("warp2")) checkWarp(*warp, "warp2");
  reader.finish();
}

}  // namespace

// Accepts one number or two joined by a dash, each of one to nine digits, so a number fits in 32
// bits. "10-30" and "7" pass; "-5" fails on its empty first part, and "1-2-3" fails because the
// second part, "2-3", contains a dash.
bool isValidRangeText(std::string_view text, bool allowEmpty) {
  if (text.empty()) return allowEmpty;
  const auto dash = text.find('-');
  auto number = [](std::string_view part) {
    return !part.empty() && part.size() <= 9 &&
           part.find_first_not_of("0123456789") == std::string_view::npos;
  };
  if (dash == std::string_view::npos) return number(text);
  return number(text.substr(0, dash)) && number(text.substr(dash + 1));
}

CoreOptions CoreOptions::defaults() {
  CoreOptions options;
  // The typed twin of the single entry under "rules" in defaultRecord: no matchers set, any change
  // to be made in both. The values follow the member order of OptionRule.
  options.rules.push_back(OptionRule{{}, {}, {}, {}, {}, "", "proxy"});
  options.record = defaultRecord();
  return options;
}

// Throws ValidationError for malformed text, for a document that is not an object and for a bad
// member; the text's prefix tells a failure of the whole record from one of a single option.
CoreOptions CoreOptions::fromJsonText(std::string_view text) {
  Json input;
  try {
    input = parseJsonText(text);
  } catch (const ValidationError& error) {
    throw ValidationError(std::string("option record: ") + error.what());
  }
  if (!input.is_object()) {
    throw ValidationError("option record: expected object, got " + typeName(input));
  }
  try {
    CoreOptions options = defaults();
    parseRecord(input, options);
    Json record = defaultRecord();
    for (const auto& [key, value] : input.items()) {
      // Objects merge one level deep, so {"mux": {"max-streams": 4}} changes that number and keeps
      // "h2mux" as the protocol. Other values, arrays included, replace the default whole, and a
      // top-level null leaves it standing.
      if (value.is_object() && record[key].is_object()) {
        for (const auto& [subKey, subValue] : value.items()) record[key][subKey] = subValue;
      } else if (!value.is_null()) {
        record[key] = value;
      }
    }
    options.record = std::move(record);
    return options;
  } catch (const ValidationError& error) {
    throw ValidationError(std::string("option ") + error.what());
  }
}

}  // namespace libcore
