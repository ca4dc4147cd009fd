/*
 * Turns the option record into the JSON handed to the core, and into a masked variant for the log.
 * The nested options build their own objects, which the main toJson() places under their keys.
 * Both text forms start from that same tree, so a field added there shows up in the log too.
 */
#include "singbox_config_option.h"

namespace quorvel {

namespace {

std::string text(const QString& s) { return toUtf8(s); }

// Uses the JSON text and not the stored one, since the two can differ, as they do for the WARP
// mode.
template <typename E>
std::string json(E value) {
  return toUtf8(singbox::jsonText(value));
}

// Replaces the values whether or not they are set, so the log doesn't even show if an account
// exists. The keys must match those in SingboxWarpOption::toJson(); a new secret field has to be
// added here as well.
void mask(Json& warp) {
  for (const char* key : {"wireguard-config", "license-key", "account-id", "access-token"}) warp[key] = "<masked>";
}

}  // namespace

Json SingboxMuxOption::toJson() const {
  Json j = Json::object();
  j["enable"] = enable;
  j["padding"] = padding;
  j["max-streams"] = maxStreams;
  j["protocol"] = json(protocol);
  return j;
}

Json SingboxTlsTricks::toJson() const {
  Json j = Json::object();
  j["enable-fragment"] = enableFragment;
  // Ranges travel as text: 10 to 30 becomes "10-30", and a range with neither value becomes an
  // empty string.
  j["fragment-size"] = text(fragmentSize.format());
  j["fragment-sleep"] = text(fragmentSleep.format());
  j["mixed-sni-case"] = mixedSniCase;
  j["enable-padding"] = enablePadding;
  j["padding-size"] = text(paddingSize.format());
  return j;
}

Json SingboxWarpOption::toJson() const {
  Json j = Json::object();
  j["enable"] = enable;
  j["mode"] = json(mode);
  // This and the next three fields are written in clear, because the core needs the real values.
  j["wireguard-config"] = text(wireguardConfig);
  j["license-key"] = text(licenseKey);
  j["account-id"] = text(accountId);
  j["access-token"] = text(accessToken);
  j["clean-ip"] = text(cleanIp);
  j["clean-port"] = cleanPort;
  j["noise"] = text(noise.format());
  j["noise-size"] = text(noiseSize.format());
  j["noise-delay"] = text(noiseDelay.format());
  j["noise-mode"] = text(noiseMode);
  return j;
}

Json SingboxConfigOption::toJson() const {
  Json j = Json::object();
  // The region is already text in the record, so it skips the enumeration lookup.
  j["region"] = text(region);
  j["block-ads"] = blockAds;
  j["execute-config-as-is"] = executeConfigAsIs;
  j["log-level"] = json(logLevel);
  j["resolve-destination"] = resolveDestination;
  j["ipv6-mode"] = json(ipv6Mode);
  j["remote-dns-address"] = text(remoteDnsAddress);
  j["remote-dns-domain-strategy"] = json(remoteDnsDomainStrategy);
  j["direct-dns-address"] = text(directDnsAddress);
  j["direct-dns-domain-strategy"] = json(directDnsDomainStrategy);
  j["mixed-port"] = mixedPort;
  j["tproxy-port"] = tproxyPort;
  j["local-dns-port"] = localDnsPort;
  j["tun-implementation"] = json(tunImplementation);
  j["mtu"] = mtu;
  j["strict-route"] = strictRoute;
  j["connection-test-url"] = text(connectionTestUrl);
  // The cast truncates: 1500 ms becomes 1, and anything under 1000 ms becomes 0.
  j["url-test-interval"] = std::chrono::duration_cast<std::chrono::seconds>(urlTestInterval).count();
  j["enable-clash-api"] = enableClashApi;
  j["clash-api-port"] = clashApiPort;
  j["enable-tun"] = enableTun;
  j["enable-tun-service"] = enableTunService;
  j["set-system-proxy"] = setSystemProxy;
  j["bypass-lan"] = bypassLan;
  j["allow-connection-from-lan"] = allowConnectionFromLan;
  j["enable-fake-dns"] = enableFakeDns;
  j["enable-dns-routing"] = enableDnsRouting;
  j["independent-dns-cache"] = independentDnsCache;
  // Starting from an explicit array makes an empty rule list come out as [] and not null. The
  // rules keep their order.
  Json list = Json::array();
  for (const auto& r : rules) list.push_back(r.toJson());
  j["rules"] = std::move(list);
  j["mux"] = mux.toJson();
  j["tls-tricks"] = tlsTricks.toJson();
  j["warp"] = warp.toJson();
  j["warp2"] = warp2.toJson();
  return j;
}

// Compact form with the account secrets included, so it must not be logged; toLogText() is for
// that.
QString SingboxConfigOption::toJsonText() const { return fromUtf8(toJson().dump()); }

QString SingboxConfigOption::toLogText() const {
  // A fresh tree is masked, so the record keeps its real values.
  Json j = toJson();
  mask(j["warp"]);
  mask(j["warp2"]);
  return fromUtf8(j.dump(2));
}

}  // namespace quorvel
