#pragma once
// Configuration documents and a fixed option source for the profile and
// connection suites and the connection benchmark (no test framework here).

#include "orv_singbox_plugin/features/config_option/data/config_option_repository.h"
#include "orv_singbox_plugin/features/config_option/data/config_options.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

namespace quorvel::test {

// A document the core accepts, with `nodes` shadowsocks outbounds behind a
// selector.
inline QString validDocument(int nodes = 1) {
  nlohmann::ordered_json tags = nlohmann::ordered_json::array();
  nlohmann::ordered_json outbounds = nlohmann::ordered_json::array();
  for (int i = 0; i < nodes; ++i) {
    const std::string tag = "node-" + std::to_string(i);
    tags.push_back(tag);
    outbounds.push_back({{"type", "shadowsocks"},
                         {"tag", tag},
                         {"server", "127.0.0.1"},
                         {"server_port", 20000 + i},
                         {"method", "aes-128-gcm"},
                         {"password", "secret-" + std::to_string(i)}});
  }
  // An explicit value: insert() with a braced list would insert each pair as
  // its own array element.
  const nlohmann::ordered_json selector{{"type", "selector"}, {"tag", "select"}, {"outbounds", tags}};
  outbounds.insert(outbounds.begin(), selector);
  outbounds.push_back({{"type", "direct"}, {"tag", "direct"}});
  return QString::fromStdString(nlohmann::ordered_json{{"outbounds", outbounds}}.dump());
}

inline QString invalidDocument() {
  return QStringLiteral(
      R"({"outbounds":[{"type":"shadowsocks","tag":"p","server":"127.0.0.1","server_port":"x"}]})");
}

class FixedOptions : public ConfigOptionRepository {
 public:
  explicit FixedOptions(ConfigOptions& options) : options_(options) {}
  QCoro::Task<Result<SingboxConfigOption, ConfigOptionFailure>> getFullSingboxConfigOption() override {
    co_return Result<SingboxConfigOption, ConfigOptionFailure>::success(options_.build());
  }

 private:
  ConfigOptions& options_;
};

}  // namespace quorvel::test
