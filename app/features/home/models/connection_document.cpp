/*
 * Derives everything a connect needs from the deployment settings and the registered sessions: a
 * JSON document for the core and a set of option values. fromDeployment comes first and works out
 * the host names that both later products use. The document builder gives each session a numbered
 * tag that ties its outbound to the selector. forMode only computes values; writeConnectionOptions
 * is the step that stores them.
 */
#include "connection_document.h"

#include <QHostAddress>
#include <QUrl>

namespace quorvel {

namespace {

// Address, port and password come from the registration answer. Only the cipher of the second
// shape is taken from the list entry in session.node, so start.cipher is not read here. The type
// text is passed on as received, and anything that is not exactly "trojan" takes the second shape.
Json proxyOutbound(const VpnConnectionSession& session, const std::string& tag) {
  const StartConnectResponse& start = session.start;
  if (start.type == QLatin1String("trojan")) {
    return Json{{"type", toUtf8(start.type)},
                {"tag", tag},
                {"server", toUtf8(start.connHost)},
                {"server_port", start.connPort},
                {"password", toUtf8(start.wgKey)},
                {"tls", {{"enabled", true}, {"server_name", toUtf8(start.sni.value_or(QString()))}, {"insecure", true}}}};
  }
  return Json{{"type", toUtf8(start.type)},
              {"tag", tag},
              {"server", toUtf8(start.connHost)},
              {"server_port", start.connPort},
              {"method", toUtf8(session.node.cipher.value_or(QString()))},
              {"password", toUtf8(start.wgKey)}};
}

Json textList(const QStringList& texts) {
  // Starting from an explicit array keeps an empty list as []; a default-constructed Json would be
  // written as null.
  Json list = Json::array();
  for (const QString& t : texts) list.push_back(toUtf8(t));
  return list;
}

}  // namespace

ConnectionSettings ConnectionSettings::fromDeployment(const DeploymentSettings& deployment) {
  ConnectionSettings s;
  s.dnsResolver = deployment.dnsResolver;
  s.directDnsResolver = deployment.directDnsResolver;
  s.dohUrl = deployment.dohUrl;
  // host() drops scheme, port and path. The result must stay the same name that dohUrl contains,
  // because it becomes the key of static_ips. A bare name without a scheme parses as a path and
  // gives an empty host.
  s.dohHost = QUrl(deployment.dohUrl).host();
  s.dohAddresses = deployment.dohAddresses;
  s.connectivityCheckHost = QUrl(deployment.connectivityCheckUrl).host();
  s.controllerSecret = deployment.controllerSecret;
  s.serviceHost = QUrl(deployment.serviceBaseUrl).host();
  // Only a DNS name has a label before its top-level one worth matching.
  if (QHostAddress(s.serviceHost).isNull()) {
    // SkipEmptyParts drops the empty label after a trailing dot, so "api.shop.test." and
    // "api.shop.test" both split into three labels.
    const QStringList labels = s.serviceHost.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    // With the labels api, shop, test the index is 3 - 2 = 1, which gives "shop". A single label
    // such as "localhost" leaves the keyword unset, and forMode then adds no keyword rule.
    if (labels.size() >= 2) s.serviceKeyword = labels.at(labels.size() - 2);
  }
  return s;
}

// One loop fills tags, servers and proxies, so entry i of each belongs to session i. An empty
// session list would give a selector without members; startVpnConnection ends the attempt before
// that can happen.
Json buildConnectionDocument(const QList<VpnConnectionSession>& sessions, const ConnectionSettings& settings) {
  Json tags = Json::array();
  Json servers = Json::array();
  Json proxies = Json::array();
  for (qsizetype i = 0; i < sessions.size(); ++i) {
    const std::string tag = "proxy-" + std::to_string(i);
    tags.push_back(tag);
    // These names become the first DNS rule, answered by dns-direct over the direct outbound:
    // finding a node must not depend on a lookup that goes through that node.
    servers.push_back(toUtf8(sessions[i].start.connHost));
    proxies.push_back(proxyOutbound(sessions[i], tag));
  }

  // tags is moved into the selector here and must not be read afterwards.
  Json outbounds = Json::array({
      Json{{"type", "selector"}, {"tag", "select"}, {"outbounds", std::move(tags)}, {"default", "auto"}},
      Json{{"type", "dns"}, {"tag", "dns-out"}},
      Json{{"type", "direct"}, {"tag", "direct"}},
      Json{{"type", "direct"},
           {"tag", "direct-fragment"},
           {"tls_fragment", {{"enabled", true}, {"size", "10-30"}, {"sleep", "2-8"}}}},
      Json{{"type", "direct"}, {"tag", "bypass"}},
      Json{{"type", "block"}, {"tag", "block"}},
  });
  // The selector refers to the proxies by tag, so they can follow the fixed entries. Each one is
  // moved out, which leaves proxies holding empty values.
  for (Json& proxy : proxies) outbounds.push_back(std::move(proxy));

  // Fixed addresses for the DNS-over-HTTPS host, so that dohUrl can be reached without first
  // looking up its own name. The host "dns.test" with addresses a and b gives {"dns.test": ["a",
  // "b"]}.
  Json staticIps = Json::object();
  staticIps[toUtf8(settings.dohHost)] = textList(settings.dohAddresses);

  // The resolvers lean on each other in a chain that has to end: dns-remote has its address
  // resolved by dns-direct, dns-direct by dns-local, and dns-local asks the system. DNS rules are
  // tried in order, so a node's name is settled before the rule sets and the final resolver are
  // considered.
  return Json{
      {"log", {{"level", "warn"}, {"output", "box.log"}, {"timestamp", true}}},
      {"dns",
       {{"servers",
         Json::array({
             Json{{"tag", "dns-remote"},
                  {"address", "udp://" + toUtf8(settings.dnsResolver)},
                  {"address_resolver", "dns-direct"}},
             Json{{"tag", "dns-trick-direct"}, {"address", toUtf8(settings.dohUrl)}, {"detour", "direct-fragment"}},
             Json{{"tag", "dns-direct"},
                  {"address", toUtf8(settings.directDnsResolver)},
                  {"address_resolver", "dns-local"},
                  {"detour", "direct"}},
             Json{{"tag", "dns-local"}, {"address", "local"}, {"detour", "direct"}},
             Json{{"tag", "dns-block"}, {"address", "rcode://success"}},
         })},
        {"rules", Json::array({
                      Json{{"domain", std::move(servers)}, {"server", "dns-direct"}},
                      Json{{"domain", toUtf8(settings.connectivityCheckHost)},
                           {"server", "dns-remote"},
                           {"rewrite_ttl", 3000}},
                      Json{{"rule_set", {"geoip-cn", "geosite-cn"}}, {"server", "dns-direct"}},
                  })},
        {"final", "dns-remote"},
        {"static_ips", std::move(staticIps)},
        {"independent_cache", true}}},
      {"inbounds",
       Json::array({
           Json{{"type", "tun"},
                {"tag", "tun-in"},
                {"mtu", 9000},
                {"inet4_address", "172.19.0.1/28"},
                {"auto_route", true},
                {"strict_route", true},
                {"endpoint_independent_nat", true},
                {"stack", "mixed"},
                {"sniff", true},
                {"sniff_override_destination", true}},
           Json{{"type", "mixed"},
                {"tag", "mixed-in"},
                {"listen", "127.0.0.1"},
                {"listen_port", 12334},
                {"sniff", true},
                {"sniff_override_destination", true}},
           Json{{"type", "direct"}, {"tag", "dns-in"}, {"listen", "127.0.0.1"}, {"listen_port", 16450}},
       })},
      {"outbounds", std::move(outbounds)},
      {"experimental",
       {{"cache_file", {{"enabled", true}, {"path", "clash.db"}}},
        {"clash_api",
         {{"external_controller", "127.0.0.1:16756"}, {"secret", toUtf8(settings.controllerSecret)}}}}},
  };
}

QString connectionDocumentText(const QList<VpnConnectionSession>& sessions, const ConnectionSettings& settings) {
  return QString::fromStdString(buildConnectionDocument(sessions, settings).dump());
}

// Only the addresses, the region and the rules are set here; ports, flags and the domain strategy
// keep the defaults of the struct.
ConnectionOptions ConnectionOptions::forMode(VpnMode mode, const ConnectionSettings& settings) {
  ConnectionOptions o;
  o.directDnsAddress = settings.directDnsResolver;
  // A mode added to VpnMode later would fall into Region::other unless it is handled here.
  o.region = mode == VpnMode::fast ? singbox::Region::cn : singbox::Region::other;
  o.remoteDnsAddress = QStringLiteral("udp://") + settings.directDnsResolver;
  SingboxRule full;
  full.domains = QStringLiteral("full:") + settings.serviceHost;
  full.outbound = singbox::RuleOutbound::bypass;
  o.singboxRules.push_back(full);
  // A service host "api.shop.test" ends up with two rules, "full:api.shop.test" and
  // "keyword:shop".
  if (settings.serviceKeyword) {
    SingboxRule keyword;
    keyword.domains = QStringLiteral("keyword:") + *settings.serviceKeyword;
    keyword.outbound = singbox::RuleOutbound::bypass;
    o.singboxRules.push_back(keyword);
  }
  return o;
}

// values is taken by value so that it lives in the coroutine frame across the suspensions, even
// when the caller passes a temporary. options is a reference and must outlive the task. If one
// update throws, the options before it stay written and the ones after it are left untouched.
QCoro::Task<> writeConnectionOptions(ConfigOptions& options, ConnectionOptions values) {
  co_await options.directDnsAddress().update(values.directDnsAddress);
  co_await options.region().update(values.region);
  co_await options.mixedPort().update(values.mixedPort);
  co_await options.tproxyPort().update(values.tproxyPort);
  co_await options.localDnsPort().update(values.localDnsPort);
  co_await options.enableDnsRouting().update(values.enableDnsRouting);
  co_await options.remoteDnsAddress().update(values.remoteDnsAddress);
  co_await options.remoteDnsDomainStrategy().update(values.remoteDnsDomainStrategy);
  co_await options.bypassLan().update(values.bypassLan);
  co_await options.singboxRules().update(values.singboxRules);
}

}  // namespace quorvel
