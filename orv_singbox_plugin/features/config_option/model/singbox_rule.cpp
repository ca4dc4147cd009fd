/*
 * Converts routing rules between SingboxRule values and JSON. Whole lists pass through
 * rulesToText() and rulesFromText(), which apply toJson() or fromJson() to each element. Decoding
 * reads its fields through two helpers, one for optional texts and one for enum values, and
 * reports bad input as std::invalid_argument, so a single bad rule rejects the entire list.
 */
#include "singbox_rule.h"

#include <stdexcept>

namespace quorvel {

namespace {

// An empty text stays an empty JSON string and only an absent one becomes null, so the two remain
// distinct in the output.
Json optionalText(const std::optional<QString>& v) { return v ? Json(toUtf8(*v)) : Json(nullptr); }

std::optional<QString> textField(const Json& json, const char* key) {
  const Json* v = member(json, key);
  if (!v) return std::nullopt;
  if (!v->is_string()) throw std::invalid_argument(std::string("rule field \"") + key + "\" is not a text");
  return fromUtf8(v->get_ref<const std::string&>());
}

// The fallback applies only when member() finds nothing. A text that names no value of E throws
// instead of quietly turning into the fallback.
template <typename E>
E enumField(const Json& json, const char* key, E fallback) {
  const Json* v = member(json, key);
  if (!v) return fallback;
  if (!v->is_string()) throw std::invalid_argument(std::string("rule field \"") + key + "\" is not a text");
  auto parsed = singbox::fromJsonText<E>(fromUtf8(v->get_ref<const std::string&>()));
  if (!parsed) throw std::invalid_argument(std::string("unknown ") + key + " value: " + v->get<std::string>());
  return *parsed;
}

}  // namespace

Json SingboxRule::toJson() const {
  Json j = Json::object();
  j["rule-set-url"] = optionalText(ruleSetUrl);
  j["domains"] = optionalText(domains);
  j["ip"] = optionalText(ip);
  j["port"] = optionalText(port);
  j["protocol"] = optionalText(protocol);
  j["network"] = toUtf8(singbox::jsonText(network));
  j["outbound"] = toUtf8(singbox::jsonText(outbound));
  return j;
}

SingboxRule SingboxRule::fromJson(const Json& json) {
  if (!json.is_object()) throw std::invalid_argument("a rule is not a JSON object");
  SingboxRule r;
  r.ruleSetUrl = textField(json, "rule-set-url");
  r.domains = textField(json, "domains");
  r.ip = textField(json, "ip");
  r.port = textField(json, "port");
  r.protocol = textField(json, "protocol");
  r.network = enumField(json, "network", singbox::RuleNetwork::tcpAndUdp);
  r.outbound = enumField(json, "outbound", singbox::RuleOutbound::proxy);
  return r;
}

QString rulesToText(const std::vector<SingboxRule>& rules) {
  Json list = Json::array();
  for (const auto& r : rules) list.push_back(r.toJson());
  return fromUtf8(list.dump());
}

std::vector<SingboxRule> rulesFromText(const QString& text) {
  // Unparsable text and valid JSON of another type, such as an object, end in the same exception;
  // "[]" gives an empty list.
  std::optional<Json> parsed = parseJsonText(toUtf8(text));
  if (!parsed || !parsed->is_array()) throw std::invalid_argument("the rule list is not a JSON array");
  std::vector<SingboxRule> rules;
  for (const auto& item : *parsed) rules.push_back(SingboxRule::fromJson(item));
  return rules;
}

}  // namespace quorvel
