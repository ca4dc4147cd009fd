/*
 * Builds the JSON configuration that tests feed to the core. Each session becomes one proxy
 * outbound, and the same loop collects its tag for the selector and its host for the first DNS
 * rule, so the three places stay in step. Inbounds, DNS servers and log settings are constants
 * that no session changes.
 */
#pragma once

// The configuration document as the app builds it for its kept sessions
// (compact JSON, member order as written by the connection flow).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace libcore_test {

using Json = nlohmann::ordered_json;

// Plain aggregate that twoSessionDocument fills by position, so field order matters: swapping
// password and method would still compile and put each value under the wrong key.
struct Session {
  std::string type;  // "shadowsocks" or "trojan"
  std::string host;
  int port;
  std::string password;
  std::string method;  // shadowsocks
  std::string sni;     // trojan
};

inline Json appDocument(const std::vector<Session>& sessions) {
  // Json::array() starts each list as [] rather than null, so an empty session list still gives
  // arrays in the selector and the DNS rule.
  Json tags = Json::array();
  Json servers = Json::array();
  Json proxies = Json::array();
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    const Session& s = sessions[i];
    // The tag follows the position in sessions, so two sessions with the same host still get
    // different tags.
    const std::string tag = "proxy-" + std::to_string(i);
    tags.push_back(tag);
    // Ends up in the first DNS rule, which sends these names to dns-direct and its direct detour
    // instead of the final dns-remote. A host shared by two sessions is listed twice.
    servers.push_back(s.host);
    if (s.type == "trojan") {
      proxies.push_back(Json{{"type", s.type},
                             {"tag", tag},
                             {"server", s.host},
                             {"server_port", s.port},
                             {"password", s.password},
                             {"tls", {{"enabled", true}, {"server_name", s.sni}, {"insecure", true}}}});
    } else {
      // Any type other than "trojan" lands here and keeps its own type text.
      proxies.push_back(Json{{"type", s.type},
                             {"tag", tag},
                             {"server", s.host},
                             {"server_port", s.port},
                             {"method", s.method},
                             {"password", s.password}});
    }
  }
  // These six entries come before the proxies, so proxy-i sits at index 6 + i. Adding or moving
  // one shifts the indexes that the validator tests expect in their paths.
  Json outbounds = Json::array({
      Json{{"type", "selector"}, {"tag", "select"}, {"outbounds", tags}, {"default", "auto"}},
      Json{{"type", "dns"}, {"tag", "dns-out"}},
      Json{{"type", "direct"}, {"tag", "direct"}},
      Json{{"type", "direct"},
           {"tag", "direct-fragment"},
           {"tls_fragment", {{"enabled", true}, {"size", "10-30"}, {"sleep", "2-8"}}}},
      Json{{"type", "direct"}, {"tag", "bypass"}},
      Json{{"type", "block"}, {"tag", "block"}},
  });
  for (auto& proxy : proxies) outbounds.push_back(proxy);
  return Json{
      {"log", {{"level", "warn"}, {"output", "box.log"}, {"timestamp", true}}},
      {"dns",
       {{"servers",
         Json::array({
             Json{{"tag", "dns-remote"}, {"address", "udp://1.1.1.1"}, {"address_resolver", "dns-direct"}},
             Json{{"tag", "dns-trick-direct"}, {"address", "https://dns.google/dns-query"},
                  {"detour", "direct-fragment"}},
             Json{{"tag", "dns-direct"}, {"address", "223.5.5.5"}, {"address_resolver", "dns-local"},
                  {"detour", "direct"}},
             Json{{"tag", "dns-local"}, {"address", "local"}, {"detour", "direct"}},
             Json{{"tag", "dns-block"}, {"address", "rcode://success"}},
         })},
        {"rules", Json::array({
                      Json{{"domain", servers}, {"server", "dns-direct"}},
                      Json{{"domain", "cp.cloudflare.com"}, {"server", "dns-remote"}, {"rewrite_ttl", 3000}},
                      Json{{"rule_set", {"geoip-cn", "geosite-cn"}}, {"server", "dns-direct"}},
                  })},
        {"final", "dns-remote"},
        {"static_ips",
         {{"dns.google", {"8.8.8.8", "8.8.4.4", "8.8.8.9", "8.8.4.5", "2001:4860:4860::8888",
                          "2001:4860:4860::8844"}}}},
        {"independent_cache", true}}},
      {"inbounds",
       Json::array({
           Json{{"type", "tun"}, {"tag", "tun-in"}, {"mtu", 9000}, {"inet4_address", "172.19.0.1/28"},
                {"auto_route", true}, {"strict_route", true}, {"endpoint_independent_nat", true},
                {"stack", "mixed"}, {"sniff", true}, {"sniff_override_destination", true}},
           Json{{"type", "mixed"}, {"tag", "mixed-in"}, {"listen", "127.0.0.1"}, {"listen_port", 12334},
                {"sniff", true}, {"sniff_override_destination", true}},
           Json{{"type", "direct"}, {"tag", "dns-in"}, {"listen", "127.0.0.1"}, {"listen_port", 16450}},
       })},
      {"outbounds", outbounds},
      {"experimental",
       {{"cache_file", {{"enabled", true}, {"path", "clash.db"}}},
        {"clash_api", {{"external_controller", "127.0.0.1:16756"}, {"secret", "AbCdEfGhIjKlMnOp"}}}}},
  };
}

// One session of each kind, so both branches of the loop in appDocument run.
inline Json twoSessionDocument() {
  return appDocument({
      {"shadowsocks", "ss.example.net", 8388, "secret-1", "aes-256-gcm", ""},
      {"trojan", "tj.example.net", 443, "secret-2", "", ""},
  });
}

}  // namespace libcore_test
