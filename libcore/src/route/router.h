#pragma once

#include <memory>
#include <string>
#include <vector>

#include "config/core_options.h"
#include "io/destination.h"
#include "config/json_checker.h"
#include "route/region_matcher.h"

namespace libcore {

class Outbound;
class OutboundSet;

struct RouteRequest {
  Destination destination;
  bool udp = false;
  std::string inboundTag;
};

// Chooses the outbound of a connection. In order: the option record's rules,
// the document's route rules, LAN addresses when bypass-lan is set,
// destinations in the option's region (direct), then the default outbound. Conditions this core cannot evaluate (rule sets, process
// names, sniffed protocols) make their rule never match; the engine logs them.
class Router {
 public:
  // `geo`: the GeoIP country databases of the region option.
  Router(const Json& document, const CoreOptions& options, const OutboundSet& outbounds,
         const GeoIpFiles& geo = {});
  ~Router();

  Outbound* route(const RouteRequest& request) const;
  // Rules that will never match, described for the log.
  const std::vector<std::string>& inertRules() const { return _inert; }
  // The region option asks for a country whose database is missing.
  bool regionUnavailable() const { return _region && _region->unavailable(); }

  struct Rule;

 private:
  std::vector<std::unique_ptr<Rule>> _rules;
  std::vector<std::string> _inert;
  Outbound* _default = nullptr;
  Outbound* _bypass = nullptr;
  bool _bypassLan = false;
  std::unique_ptr<RegionMatcher> _region;
};

bool isPrivateAddress(const std::string& host);

}  // namespace libcore
