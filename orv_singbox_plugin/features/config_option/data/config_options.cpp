/*
 * Keeps one notifier per stored option and publishes them together as a single
 * SingboxConfigOption. The constructor makes every notifier through Factory, which binds a key, a
 * fallback and, where needed, a conversion to the stored form. It then connects each notifier's
 * change signal to rebuild(). From there, any successful update() of an option makes build() read
 * all current values afresh and replaces record_ with the new record, or with an error text when
 * building throws. The notifiers therefore have to exist before they are connected, and connected
 * before the record can follow them.
 */
#include "config_options.h"

#include "../model/option_validators.h"
#include "../../../core/preferences/preference_store_handle.h"

#include <stdexcept>

namespace quorvel {

namespace {

using namespace std::chrono;
using singbox::DomainStrategy;
using singbox::IPv6Mode;
using singbox::MuxProtocol;
using singbox::Region;
using singbox::RuleNetwork;
using singbox::RuleOutbound;
using singbox::ServiceMode;
using singbox::TunImplementation;
using singbox::WarpDetourMode;

// Builds the entries of one ConfigOptions over one store.
class Factory {
 public:
  // Factory is a local of the constructor and may go once that returns; the entries it made carry
  // the store pointer on.
  explicit Factory(PreferenceStore* store) : store_(store) {}

  // T is the type callers work with and P the type kept in the store; they differ only where a
  // conversion pair is given. The notifier reads its entry while being constructed, so each call
  // here already fetches the stored value.
  template <typename T, typename P = T>
  std::unique_ptr<PreferencesNotifier<T, P>> make(const char* key, T fallback,
                                                  typename PreferencesEntry<T, P>::Options options = {}) {
    return std::make_unique<PreferencesNotifier<T, P>>(
        PreferencesEntry<T, P>(store_, QString::fromLatin1(key), std::move(fallback), std::move(options)));
  }

  std::unique_ptr<PreferencesNotifier<bool>> flag(const char* key, bool fallback) { return make(key, fallback); }

  // An empty validator means that no range rule is given, as for mtu; ports and the stream count
  // pass one.
  std::unique_ptr<PreferencesNotifier<qint64>> integer(const char* key, qint64 fallback,
                                                       std::function<bool(const qint64&)> validator = {}) {
    return make<qint64>(key, fallback, {.validator = std::move(validator)});
  }

  std::unique_ptr<PreferencesNotifier<qint64>> port(const char* key, qint64 fallback) {
    return integer(key, fallback, [](const qint64& p) { return isPort(p); });
  }

  std::unique_ptr<PreferencesNotifier<QString>> text(const char* key, QString fallback,
                                                     std::function<bool(const QString&)> validator = {},
                                                     bool secret = false) {
    return make<QString>(key, std::move(fallback), {.validator = std::move(validator), .secret = secret});
  }

  std::unique_ptr<PreferencesNotifier<QString>> secret(const char* key) { return text(key, QString(), {}, true); }

  // Enums are kept as texts, so reordering the enumerators does not change what saved settings
  // mean. A stored text that names no enumerator throws from mapFrom, with the type and the text
  // in the message, instead of passing as some arbitrary value.
  template <typename E>
  std::unique_ptr<PreferencesNotifier<E, QString>> choice(const char* key, E fallback) {
    return make<E, QString>(key, fallback,
                            {.mapFrom =
                                 [](const QString& stored) {
                                   auto value = singbox::fromStoredText<E>(stored);
                                   if (!value) {
                                     throw std::invalid_argument("no " + singbox::EnumTexts<E>::typeName().toStdString() +
                                                                 " named \"" + stored.toStdString() + "\"");
                                   }
                                   return *value;
                                 },
                             .mapTo = [](const E& v) { return singbox::storedText(v); },
                             .typeName = singbox::EnumTexts<E>::typeName()});
  }

  // allowEmpty is captured by value because the conversion lives on inside the entry after this
  // call has returned. Only the warp-noise ranges turn it on; the TLS ranges leave it off.
  std::unique_ptr<PreferencesNotifier<OptionalRange, QString>> range(const char* key, OptionalRange fallback,
                                                                     bool allowEmpty = false) {
    return make<OptionalRange, QString>(
        key, fallback,
        {.mapFrom = [allowEmpty](const QString& stored) { return OptionalRange::parse(stored, allowEmpty); },
         .mapTo = [](const OptionalRange& r) { return r.format(); },
         .typeName = QStringLiteral("OptionalRange")});
  }

  // The store holds whole seconds while callers see milliseconds: 600 is read as 600000 ms and
  // written back as 600. Fractions are cut off on writing, so 1500 ms is stored as 1 and comes
  // back as 1000 ms.
  std::unique_ptr<PreferencesNotifier<milliseconds, qint64>> duration(const char* key, milliseconds fallback) {
    return make<milliseconds, qint64>(
        key, fallback,
        {.mapFrom = [](const qint64& s) { return milliseconds(seconds(s)); },
         .mapTo = [](const milliseconds& d) { return qint64(duration_cast<seconds>(d).count()); },
         .typeName = QStringLiteral("Duration")});
  }

  // The whole list is one stored text, so changing a single rule means writing the complete list
  // again.
  std::unique_ptr<PreferencesNotifier<std::vector<SingboxRule>, QString>> rules(const char* key,
                                                                                std::vector<SingboxRule> fallback) {
    return make<std::vector<SingboxRule>, QString>(key, std::move(fallback),
                                                   {.mapFrom = [](const QString& s) { return rulesFromText(s); },
                                                    .mapTo = [](const std::vector<SingboxRule>& r) { return rulesToText(r); },
                                                    .typeName = QStringLiteral("List<SingboxRule>")});
  }

 private:
  PreferenceStore* store_;
};

bool validUrl(const QString& s) { return isUrl(s); }
bool notBlank(const QString& s) { return isNotBlank(s); }

}  // namespace

// Both services are fetched while this object is still being built. When it is itself made by
// scope.get(), they are therefore recorded first and, as the scope destroys in reverse order,
// outlive it.
ConfigOptions::ConfigOptions(AppScope& scope)
    : ConfigOptions(scope.get<PreferenceStoreHandle>().store(), scope.get<DeploymentSettings>()) {}

ConfigOptions::ConfigOptions(PreferenceStore& store, const DeploymentSettings& deployment) {
  Factory f(&store);
  // The key texts are the stored layout. Changing one hides whatever was saved under the old key
  // unless a migration step moves it, as the version 1 step does for remote-dns-domain-strategy
  // and local-dns-port.
  serviceMode_ = f.choice("service-mode", ServiceMode::systemProxy);
  region_ = f.choice("region", Region::other);
  blockAds_ = f.flag("block-ads", false);
  logLevel_ = f.choice("log-level", singbox::LogLevel::warn);
  resolveDestination_ = f.flag("resolve-destination", false);
  ipv6Mode_ = f.choice("ipv6-mode", IPv6Mode::disable);
  remoteDnsAddress_ = f.text("remote-dns-address", QStringLiteral("udp://") + deployment.dnsResolver, notBlank);
  remoteDnsDomainStrategy_ = f.choice("remote-dns-domain-strategy", DomainStrategy::automatic);
  // The direct resolver defaults to the same public resolver as the remote
  // one, as a plain address.
  directDnsAddress_ = f.text("direct-dns-address", deployment.dnsResolver, notBlank);
  directDnsDomainStrategy_ = f.choice("direct-dns-domain-strategy", DomainStrategy::automatic);
  mixedPort_ = f.port("mixed-port", 12334);
  tproxyPort_ = f.port("tproxy-port", 12335);
  localDnsPort_ = f.port("local-dns-port", 16450);
  tunImplementation_ = f.choice("tun-implementation", TunImplementation::mixed);
  mtu_ = f.integer("mtu", 9000);
  strictRoute_ = f.flag("strict-route", true);
  connectionTestUrl_ = f.text("connection-test-url", deployment.connectivityCheckUrl, validUrl);
  urlTestInterval_ = f.duration("url-test-interval", seconds(600));
  enableClashApi_ = f.flag("enable-clash-api", true);
  clashApiPort_ = f.port("clash-api-port", 16756);
  bypassLan_ = f.flag("bypass-lan", false);
  allowConnectionFromLan_ = f.flag("allow-connection-from-lan", false);
  enableFakeDns_ = f.flag("enable-fake-dns", false);
  enableDnsRouting_ = f.flag("enable-dns-routing", true);
  independentDnsCache_ = f.flag("independent-dns-cache", true);
  enableMux_ = f.flag("enable-mux", false);
  muxPadding_ = f.flag("mux-padding", false);
  // Zero and negative counts are refused by the validator; 1 is the smallest it accepts.
  muxMaxStreams_ = f.integer("mux-max-streams", 8, [](const qint64& n) { return n > 0; });
  muxProtocol_ = f.choice("mux-protocol", MuxProtocol::h2mux);
  enableTlsFragment_ = f.flag("enable-tls-fragment", false);
  tlsFragmentSize_ = f.range("tls-fragment-size", {10, 30});
  tlsFragmentSleep_ = f.range("tls-fragment-sleep", {2, 8});
  enableTlsMixedSniCase_ = f.flag("enable-tls-mixed-sni-case", false);
  enableTlsPadding_ = f.flag("enable-tls-padding", false);
  tlsPaddingSize_ = f.range("tls-padding-size", {1, 1500});
  enableWarp_ = f.flag("enable-warp", false);
  warpDetourMode_ = f.choice("warp-detour-mode", WarpDetourMode::proxyOverWarp);
  warpLicenseKey_ = f.secret("warp-license-key");
  warpAccountId_ = f.secret("warp-account-id");
  warpAccessToken_ = f.secret("warp-access-token");
  warpWireguardConfig_ = f.secret("warp-wireguard-config");
  warp2LicenseKey_ = f.secret("warp2s-license-key");
  warp2AccountId_ = f.secret("warp2-account-id");
  warp2AccessToken_ = f.secret("warp2-access-token");
  warp2WireguardConfig_ = f.secret("warp2-wireguard-config");
  warpCleanIp_ = f.text("warp-clean-ip", QStringLiteral("auto"));
  warpPort_ = f.port("warp-port", 0);
  warpNoise_ = f.range("warp-noise", {1, 3}, true);
  warpNoiseMode_ = f.text("warp-noise-mode", QStringLiteral("m6"));
  warpNoiseSize_ = f.range("warp-noise-size", {10, 30}, true);
  warpNoiseDelay_ = f.range("warp-noise-delay", {10, 30}, true);
  // The fallback is a list holding one default-constructed rule, not an empty list.
  singboxRules_ = f.rules("sing-box-rules", {SingboxRule{}});

  // Every notifier that build() reads has to be listed here. One left out would still be stored on
  // update, but the record would keep its old value until some other option changed. The notifiers
  // have different template types and meet only in their Observable base, which declares the
  // signal.
  const std::vector<Observable*> all{
      serviceMode_.get(), region_.get(), blockAds_.get(), logLevel_.get(), resolveDestination_.get(),
      ipv6Mode_.get(), remoteDnsAddress_.get(), remoteDnsDomainStrategy_.get(), directDnsAddress_.get(),
      directDnsDomainStrategy_.get(), mixedPort_.get(), tproxyPort_.get(), localDnsPort_.get(),
      tunImplementation_.get(), mtu_.get(), strictRoute_.get(), connectionTestUrl_.get(), urlTestInterval_.get(),
      enableClashApi_.get(), clashApiPort_.get(), bypassLan_.get(), allowConnectionFromLan_.get(),
      enableFakeDns_.get(), enableDnsRouting_.get(), independentDnsCache_.get(), enableMux_.get(),
      muxPadding_.get(), muxMaxStreams_.get(), muxProtocol_.get(), enableTlsFragment_.get(), tlsFragmentSize_.get(),
      tlsFragmentSleep_.get(), enableTlsMixedSniCase_.get(), enableTlsPadding_.get(), tlsPaddingSize_.get(),
      enableWarp_.get(), warpDetourMode_.get(), warpLicenseKey_.get(), warpAccountId_.get(), warpAccessToken_.get(),
      warpWireguardConfig_.get(), warp2LicenseKey_.get(), warp2AccountId_.get(), warp2AccessToken_.get(),
      warp2WireguardConfig_.get(), warpCleanIp_.get(), warpPort_.get(), warpNoise_.get(), warpNoiseMode_.get(),
      warpNoiseSize_.get(), warpNoiseDelay_.get(), singboxRules_.get()};
  // record_ is the context object, so the connections end with it and no change reaches rebuild()
  // afterwards.
  for (Observable* entry : all) QObject::connect(entry, &Observable::changed, &record_, [this] { rebuild(); });
  // No signal has fired for the values read during construction, so the first record has to be
  // made by hand.
  rebuild();
}

ConfigOptions::~ConfigOptions() = default;

// An exception must not escape into the signal emission that called this, so it becomes the
// record's error state. That state is not final: the next change of any option builds again and
// can bring the data back.
void ConfigOptions::rebuild() {
  try {
    record_.set(AsyncValue<SingboxConfigOption>::data(build()));
  } catch (const std::exception& e) {
    record_.set(AsyncValue<SingboxConfigOption>::error(QString::fromStdString(e.what())));
  }
}

// Nothing is cached between calls; each record is a complete copy of the current values, so
// readers never see a half-updated one.
SingboxConfigOption ConfigOptions::build() const {
  SingboxConfigOption o;
  const ServiceMode mode = serviceMode_->value();
  o.region = singbox::storedText(region_->value());
  o.blockAds = blockAds_->value();
  // No option stands behind this field; the version 1 migration removes the stored
  // execute-config-as-is key.
  o.executeConfigAsIs = false;
  o.logLevel = logLevel_->value();
  o.resolveDestination = resolveDestination_->value();
  o.ipv6Mode = ipv6Mode_->value();
  o.remoteDnsAddress = remoteDnsAddress_->value();
  o.remoteDnsDomainStrategy = remoteDnsDomainStrategy_->value();
  o.directDnsAddress = directDnsAddress_->value();
  o.directDnsDomainStrategy = directDnsDomainStrategy_->value();
  o.mixedPort = mixedPort_->value();
  o.tproxyPort = tproxyPort_->value();
  o.localDnsPort = localDnsPort_->value();
  o.tunImplementation = tunImplementation_->value();
  o.mtu = mtu_->value();
  o.strictRoute = strictRoute_->value();
  o.connectionTestUrl = connectionTestUrl_->value();
  o.urlTestInterval = urlTestInterval_->value();
  o.enableClashApi = enableClashApi_->value();
  o.clashApiPort = clashApiPort_->value();
  // One service mode is spread over three flags, so at most one of them is true: systemProxy gives
  // false, false, true, and a mode outside these three leaves them all false.
  o.enableTun = mode == ServiceMode::tun;
  o.enableTunService = mode == ServiceMode::tunService;
  o.setSystemProxy = mode == ServiceMode::systemProxy;
  o.bypassLan = bypassLan_->value();
  o.allowConnectionFromLan = allowConnectionFromLan_->value();
  o.enableFakeDns = enableFakeDns_->value();
  o.enableDnsRouting = enableDnsRouting_->value();
  o.independentDnsCache = independentDnsCache_->value();
  o.rules = singboxRules_->value();
  // Filled by position, here and in tlsTricks, so the order must follow the struct's fields;
  // swapping two neighbouring flags would still compile.
  o.mux = {enableMux_->value(), muxPadding_->value(), muxMaxStreams_->value(), muxProtocol_->value()};
  o.tlsTricks = {enableTlsFragment_->value(),     tlsFragmentSize_->value(), tlsFragmentSleep_->value(),
                 enableTlsMixedSniCase_->value(), enableTlsPadding_->value(), tlsPaddingSize_->value()};
  // Both WARP records share the switch, detour mode, clean IP, port and noise settings; only the
  // WireGuard configuration, licence, account and token differ. A change to a shared option thus
  // shows in warp and warp2 alike. The values are again placed by position, with the noise mode
  // last, after size and delay.
  auto warp = [&](const TextOption& wireguard, const TextOption& license, const TextOption& account,
                  const TextOption& token) {
    return SingboxWarpOption{enableWarp_->value(),   warpDetourMode_->value(), wireguard.value(),
                             license.value(),        account.value(),          token.value(),
                             warpCleanIp_->value(),  warpPort_->value(),       warpNoise_->value(),
                             warpNoiseSize_->value(), warpNoiseDelay_->value(), warpNoiseMode_->value()};
  };
  o.warp = warp(*warpWireguardConfig_, *warpLicenseKey_, *warpAccountId_, *warpAccessToken_);
  o.warp2 = warp(*warp2WireguardConfig_, *warp2LicenseKey_, *warp2AccountId_, *warp2AccessToken_);
  return o;
}

}  // namespace quorvel
