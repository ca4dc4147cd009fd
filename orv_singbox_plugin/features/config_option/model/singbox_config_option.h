#pragma once
// SingboxConfigOption: the option record handed to the core before every start
// and restart, with its sub-records. Records are immutable values; two records
// are equal when every field is equal (lists element by element).
//
//   toJson()      the JSON object, every key present, in the order of the
//                 fields below (nulls written as null)
//   toJsonText()  its compact encoding, the text sent to the core
//   toLogText()   indented by two blanks, with the WARP account values (license
//                 keys, account ids, access tokens, WireGuard configurations)
//                 masked, for log lines

#include "optional_range.h"
#include "option_enums.h"
#include "singbox_rule.h"
#include "../../../core/utils/json_lenient.h"

#include <QString>

#include <chrono>
#include <vector>

namespace quorvel {

struct SingboxMuxOption {
  bool enable = false;
  bool padding = false;
  qint64 maxStreams = 8;
  singbox::MuxProtocol protocol = singbox::MuxProtocol::h2mux;

  Json toJson() const;
  bool operator==(const SingboxMuxOption&) const = default;
};

struct SingboxTlsTricks {
  bool enableFragment = false;
  OptionalRange fragmentSize;
  OptionalRange fragmentSleep;
  bool mixedSniCase = false;
  bool enablePadding = false;
  OptionalRange paddingSize;

  Json toJson() const;
  bool operator==(const SingboxTlsTricks&) const = default;
};

struct SingboxWarpOption {
  bool enable = false;
  singbox::WarpDetourMode mode = singbox::WarpDetourMode::proxyOverWarp;
  QString wireguardConfig;
  QString licenseKey;
  QString accountId;
  QString accessToken;
  QString cleanIp;
  qint64 cleanPort = 0;
  OptionalRange noise;
  OptionalRange noiseSize;
  OptionalRange noiseDelay;
  QString noiseMode;

  Json toJson() const;
  bool operator==(const SingboxWarpOption&) const = default;
};

struct SingboxConfigOption {
  QString region;
  bool blockAds = false;
  bool executeConfigAsIs = false;
  singbox::LogLevel logLevel = singbox::LogLevel::warn;
  bool resolveDestination = false;
  singbox::IPv6Mode ipv6Mode = singbox::IPv6Mode::disable;
  QString remoteDnsAddress;
  singbox::DomainStrategy remoteDnsDomainStrategy = singbox::DomainStrategy::automatic;
  QString directDnsAddress;
  singbox::DomainStrategy directDnsDomainStrategy = singbox::DomainStrategy::automatic;
  qint64 mixedPort = 0;
  qint64 tproxyPort = 0;
  qint64 localDnsPort = 0;
  singbox::TunImplementation tunImplementation = singbox::TunImplementation::mixed;
  qint64 mtu = 0;
  bool strictRoute = false;
  QString connectionTestUrl;
  std::chrono::milliseconds urlTestInterval{0};
  bool enableClashApi = false;
  qint64 clashApiPort = 0;
  bool enableTun = false;
  bool enableTunService = false;
  bool setSystemProxy = false;
  bool bypassLan = false;
  bool allowConnectionFromLan = false;
  bool enableFakeDns = false;
  bool enableDnsRouting = false;
  bool independentDnsCache = false;
  std::vector<SingboxRule> rules;
  SingboxMuxOption mux;
  SingboxTlsTricks tlsTricks;
  SingboxWarpOption warp;
  SingboxWarpOption warp2;

  Json toJson() const;
  QString toJsonText() const;
  QString toLogText() const;

  bool operator==(const SingboxConfigOption&) const = default;
};

}  // namespace quorvel
