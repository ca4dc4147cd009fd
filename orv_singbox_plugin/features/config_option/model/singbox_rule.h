#pragma once
// SingboxRule: one routing rule of the core option record.
//
// JSON object, keys in this order: "rule-set-url", "domains", "ip", "port",
// "protocol" (null when absent), "network", "outbound". Decoding: a missing or
// null "network" gives tcpAndUdp, a missing or null "outbound" gives proxy; an
// unknown value or a text field of another JSON type throws.

#include "option_enums.h"
#include "../../../core/utils/json_lenient.h"

#include <QString>

#include <optional>
#include <vector>

namespace quorvel {

struct SingboxRule {
  std::optional<QString> ruleSetUrl;
  std::optional<QString> domains;
  std::optional<QString> ip;
  std::optional<QString> port;
  std::optional<QString> protocol;
  singbox::RuleNetwork network = singbox::RuleNetwork::tcpAndUdp;
  singbox::RuleOutbound outbound = singbox::RuleOutbound::proxy;

  Json toJson() const;
  static SingboxRule fromJson(const Json& json);

  bool operator==(const SingboxRule&) const = default;
};

// The stored form of a rule list: the compact JSON text of the array of rule
// objects. rulesFromText throws on text that is not such an array.
QString rulesToText(const std::vector<SingboxRule>& rules);
std::vector<SingboxRule> rulesFromText(const QString& text);

}  // namespace quorvel
