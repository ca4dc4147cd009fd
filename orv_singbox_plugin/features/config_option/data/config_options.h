/*
 * Gives each core option a typed, observable entry and keeps one assembled record in step with
 * them. The entries are reached through accessors that return references, so a change made through
 * an accessor acts on the same object that the record is built from. Data flows one way: from the
 * store into the entries, from the entries through build() into the record, and from there to the
 * users of singboxConfigOptions().
 */
#pragma once
// ConfigOptions: every persisted core option, each a PreferencesNotifier over
// the opened preference store, and the option record assembled from them.
//
// Built once per process (scope.get<ConfigOptions>()) after start-up opened
// the preference store; building before that throws. All entries are read
// once when it is built. The defaults of the DNS addresses and of the
// connectivity-check URL come from the deployment settings ("udp://" + the
// resolver, the direct resolver, the check URL); every other default is fixed.
//
// singboxConfigOptions() holds the current SingboxConfigOption (or the error
// that stopped assembling it); it is rebuilt whenever any entry changes.
//
// The WARP account values (license keys, account ids, access tokens, WireGuard
// configurations) are secret entries: their values never reach the log.

#include "../model/singbox_config_option.h"
#include "../../../core/model/deployment_settings.h"
#include "../../../core/preferences/preferences_notifier.h"
#include "../../../core/utils/app_scope.h"
#include "../../../core/utils/async_value.h"
#include "../../../core/utils/state_holder.h"

#include <chrono>
#include <memory>
#include <vector>

namespace quorvel {

// Holder of the assembled record. AsyncValue lets it carry an error in place of a record, so
// readers must handle both cases.
class SingboxConfigOptionsHolder : public StateHolder<AsyncValue<SingboxConfigOption>> {
 public:
  using StateHolder::StateHolder;
  // Public path to the inherited setValue(), needed because ConfigOptions owns the holder but
  // doesn't derive from it. The value is taken by value and moved on, so a freshly built record
  // isn't copied.
  void set(AsyncValue<SingboxConfigOption> value) { setValue(std::move(value)); }
};

class ConfigOptions {
 public:
  // With two template arguments the first is the type used in code and the second the type kept in
  // the store. Enumerations, ranges and rules are stored as text and durations as a whole number,
  // so changing a text form makes values saved earlier unreadable.
  template <typename E>
  using EnumOption = PreferencesNotifier<E, QString>;
  using BoolOption = PreferencesNotifier<bool>;
  using IntOption = PreferencesNotifier<qint64>;
  using TextOption = PreferencesNotifier<QString>;
  using RangeOption = PreferencesNotifier<OptionalRange, QString>;
  using DurationOption = PreferencesNotifier<std::chrono::milliseconds, qint64>;
  using RulesOption = PreferencesNotifier<std::vector<SingboxRule>, QString>;

  // Takes what it needs from the application scope; explicit, so a scope never turns into a
  // ConfigOptions by accident.
  explicit ConfigOptions(AppScope& scope);
  // Takes the two dependencies directly, which allows building the options without an AppScope.
  ConfigOptions(PreferenceStore& store, const DeploymentSettings& deployment);
  ~ConfigOptions();
  // One object owns the entries and the record built from them, and a copy would split that pair.
  // Deleting the copy operations also suppresses the implicit moves, so the address stays fixed
  // while listeners are attached.
  ConfigOptions(const ConfigOptions&) = delete;
  ConfigOptions& operator=(const ConfigOptions&) = delete;

  // The accessors dereference without a null check, so the constructor must have filled each
  // pointer before the first call. The references stay valid only as long as this object lives. A
  // new option needs a member, an accessor, its creation and a place in build().
  EnumOption<singbox::ServiceMode>& serviceMode() { return *serviceMode_; }
  EnumOption<singbox::Region>& region() { return *region_; }
  BoolOption& blockAds() { return *blockAds_; }
  EnumOption<singbox::LogLevel>& logLevel() { return *logLevel_; }
  BoolOption& resolveDestination() { return *resolveDestination_; }
  EnumOption<singbox::IPv6Mode>& ipv6Mode() { return *ipv6Mode_; }
  TextOption& remoteDnsAddress() { return *remoteDnsAddress_; }
  EnumOption<singbox::DomainStrategy>& remoteDnsDomainStrategy() { return *remoteDnsDomainStrategy_; }
  TextOption& directDnsAddress() { return *directDnsAddress_; }
  EnumOption<singbox::DomainStrategy>& directDnsDomainStrategy() { return *directDnsDomainStrategy_; }
  IntOption& mixedPort() { return *mixedPort_; }
  IntOption& tproxyPort() { return *tproxyPort_; }
  IntOption& localDnsPort() { return *localDnsPort_; }
  EnumOption<singbox::TunImplementation>& tunImplementation() { return *tunImplementation_; }
  IntOption& mtu() { return *mtu_; }
  BoolOption& strictRoute() { return *strictRoute_; }
  TextOption& connectionTestUrl() { return *connectionTestUrl_; }
  // Held in milliseconds, while the record's JSON carries whole seconds: 600000 here is written as
  // 600, and a remainder below one second is dropped.
  DurationOption& urlTestInterval() { return *urlTestInterval_; }
  BoolOption& enableClashApi() { return *enableClashApi_; }
  IntOption& clashApiPort() { return *clashApiPort_; }
  BoolOption& bypassLan() { return *bypassLan_; }
  BoolOption& allowConnectionFromLan() { return *allowConnectionFromLan_; }
  BoolOption& enableFakeDns() { return *enableFakeDns_; }
  BoolOption& enableDnsRouting() { return *enableDnsRouting_; }
  BoolOption& independentDnsCache() { return *independentDnsCache_; }
  BoolOption& enableMux() { return *enableMux_; }
  BoolOption& muxPadding() { return *muxPadding_; }
  IntOption& muxMaxStreams() { return *muxMaxStreams_; }
  EnumOption<singbox::MuxProtocol>& muxProtocol() { return *muxProtocol_; }
  BoolOption& enableTlsFragment() { return *enableTlsFragment_; }
  RangeOption& tlsFragmentSize() { return *tlsFragmentSize_; }
  RangeOption& tlsFragmentSleep() { return *tlsFragmentSleep_; }
  BoolOption& enableTlsMixedSniCase() { return *enableTlsMixedSniCase_; }
  BoolOption& enableTlsPadding() { return *enableTlsPadding_; }
  RangeOption& tlsPaddingSize() { return *tlsPaddingSize_; }
  BoolOption& enableWarp() { return *enableWarp_; }
  EnumOption<singbox::WarpDetourMode>& warpDetourMode() { return *warpDetourMode_; }
  // Two separate accounts follow, with the same four entries each; the warp2 names belong to the
  // second. The address, port and noise entries after them exist only once.
  TextOption& warpLicenseKey() { return *warpLicenseKey_; }
  TextOption& warpAccountId() { return *warpAccountId_; }
  TextOption& warpAccessToken() { return *warpAccessToken_; }
  TextOption& warpWireguardConfig() { return *warpWireguardConfig_; }
  TextOption& warp2LicenseKey() { return *warp2LicenseKey_; }
  TextOption& warp2AccountId() { return *warp2AccountId_; }
  TextOption& warp2AccessToken() { return *warp2AccessToken_; }
  TextOption& warp2WireguardConfig() { return *warp2WireguardConfig_; }
  TextOption& warpCleanIp() { return *warpCleanIp_; }
  IntOption& warpPort() { return *warpPort_; }
  RangeOption& warpNoise() { return *warpNoise_; }
  TextOption& warpNoiseMode() { return *warpNoiseMode_; }
  RangeOption& warpNoiseSize() { return *warpNoiseSize_; }
  RangeOption& warpNoiseDelay() { return *warpNoiseDelay_; }
  RulesOption& singboxRules() { return *singboxRules_; }

  // Returned as a mutable reference so that callers can watch it. A value set from outside lasts
  // only until the next entry change, when the rebuild replaces it.
  SingboxConfigOptionsHolder& singboxConfigOptions() { return record_; }

  // Assembles the record from the current entry values, in the record's order.
  SingboxConfigOption build() const;

 private:
  // Takes no argument because it starts again from the current entry values instead of patching
  // the one that changed; the outcome goes into record_.
  void rebuild();

  // Each entry lives on the heap under a single owner, so the references given out by the
  // accessors don't depend on the layout of this class.
  std::unique_ptr<EnumOption<singbox::ServiceMode>> serviceMode_;
  std::unique_ptr<EnumOption<singbox::Region>> region_;
  std::unique_ptr<BoolOption> blockAds_;
  std::unique_ptr<EnumOption<singbox::LogLevel>> logLevel_;
  std::unique_ptr<BoolOption> resolveDestination_;
  std::unique_ptr<EnumOption<singbox::IPv6Mode>> ipv6Mode_;
  std::unique_ptr<TextOption> remoteDnsAddress_;
  std::unique_ptr<EnumOption<singbox::DomainStrategy>> remoteDnsDomainStrategy_;
  std::unique_ptr<TextOption> directDnsAddress_;
  std::unique_ptr<EnumOption<singbox::DomainStrategy>> directDnsDomainStrategy_;
  std::unique_ptr<IntOption> mixedPort_, tproxyPort_, localDnsPort_;
  std::unique_ptr<EnumOption<singbox::TunImplementation>> tunImplementation_;
  std::unique_ptr<IntOption> mtu_;
  std::unique_ptr<BoolOption> strictRoute_;
  std::unique_ptr<TextOption> connectionTestUrl_;
  std::unique_ptr<DurationOption> urlTestInterval_;
  std::unique_ptr<BoolOption> enableClashApi_;
  std::unique_ptr<IntOption> clashApiPort_;
  std::unique_ptr<BoolOption> bypassLan_, allowConnectionFromLan_, enableFakeDns_, enableDnsRouting_,
      independentDnsCache_, enableMux_, muxPadding_;
  std::unique_ptr<IntOption> muxMaxStreams_;
  std::unique_ptr<EnumOption<singbox::MuxProtocol>> muxProtocol_;
  std::unique_ptr<BoolOption> enableTlsFragment_;
  std::unique_ptr<RangeOption> tlsFragmentSize_, tlsFragmentSleep_;
  std::unique_ptr<BoolOption> enableTlsMixedSniCase_, enableTlsPadding_;
  std::unique_ptr<RangeOption> tlsPaddingSize_;
  std::unique_ptr<BoolOption> enableWarp_;
  std::unique_ptr<EnumOption<singbox::WarpDetourMode>> warpDetourMode_;
  std::unique_ptr<TextOption> warpLicenseKey_, warpAccountId_, warpAccessToken_, warpWireguardConfig_,
      warp2LicenseKey_, warp2AccountId_, warp2AccessToken_, warp2WireguardConfig_, warpCleanIp_;
  std::unique_ptr<IntOption> warpPort_;
  std::unique_ptr<RangeOption> warpNoise_;
  std::unique_ptr<TextOption> warpNoiseMode_;
  std::unique_ptr<RangeOption> warpNoiseSize_, warpNoiseDelay_;
  std::unique_ptr<RulesOption> singboxRules_;

  // Declared last, so it is constructed after the entry pointers and destroyed before them. While
  // the entries are being destroyed the record is already gone, so nothing they trigger at that
  // point may call rebuild().
  SingboxConfigOptionsHolder record_;
};

}  // namespace quorvel
