#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "box_logger.h"
#include "config/json_checker.h"

namespace libcore {

// One routing rule of the option record. Empty texts mean "no condition".
struct OptionRule {
  std::optional<std::string> ruleSetUrl;
  std::optional<std::string> domains;
  std::optional<std::string> ip;
  std::optional<std::string> port;
  std::optional<std::string> protocol;
  std::string network;   // "", "tcp" or "udp"
  std::string outbound;  // "proxy", "bypass" or "block"
};

// The option record handed to changeConfigOptions. Only the members the
// engine acts on have fields; `record` keeps the whole record as accepted,
// with defaults filled in.
struct CoreOptions {
  std::string region = "other";
  bool blockAds = false;
  LogLevel logLevel = LogLevel::Warn;
  std::string directDnsAddress = "1.1.1.1";
  std::string remoteDnsAddress = "udp://1.1.1.1";
  std::uint16_t mixedPort = 12334;
  std::string connectionTestUrl = "http://cp.cloudflare.com/";
  std::int64_t urlTestIntervalSeconds = 600;
  bool enableTun = false;
  bool enableTunService = false;
  bool setSystemProxy = true;
  bool bypassLan = false;
  bool allowConnectionFromLan = false;
  std::vector<OptionRule> rules;
  Json record;

  static CoreOptions defaults();
  // Throws ValidationError: "option <member path>: <problem>".
  static CoreOptions fromJsonText(std::string_view text);
};

// Checks a range text ("10-30", "5", or "" when allowEmpty).
bool isValidRangeText(std::string_view text, bool allowEmpty);

}  // namespace libcore
