#include "route/region_matcher.h"

#include <GeoIP.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace libcore {

struct RegionMatcher::Databases {
  GeoIP* v4 = nullptr;
  GeoIP* v6 = nullptr;
  std::mutex lookups;  // GeoIP handles are not for concurrent lookups
  ~Databases() {
    if (v4) GeoIP_delete(v4);
    if (v6) GeoIP_delete(v6);
  }
};

namespace {

GeoIP* openDatabase(const std::string& path) {
  if (path.empty()) return nullptr;
  return GeoIP_open(path.c_str(), GEOIP_MEMORY_CACHE | GEOIP_SILENCE);
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

RegionMatcher::RegionMatcher(std::string region, const std::string& database, const std::string& databaseV6) {
  region = lower(region);
  if (region.empty() || region == "other") return;
  _tld = "." + region;
  _country = region;
  std::transform(_country.begin(), _country.end(), _country.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  _databases = std::make_unique<Databases>();
  _databases->v4 = openDatabase(database);
  _databases->v6 = openDatabase(databaseV6);
  if (!_databases->v4) {
    _unavailable = true;
    _databases.reset();
  }
}

RegionMatcher::~RegionMatcher() = default;

bool RegionMatcher::inRegion(const Destination& destination) const {
  if (!_databases) return false;
  if (!destination.isIp()) {
    std::string host = lower(destination.host);
    while (!host.empty() && host.back() == '.') host.pop_back();
    return host.size() > _tld.size() && host.compare(host.size() - _tld.size(), _tld.size(), _tld) == 0;
  }
  const bool v6 = destination.host.find(':') != std::string::npos;
  std::lock_guard lock(_databases->lookups);
  const char* code = nullptr;
  if (v6) {
    if (_databases->v6) code = GeoIP_country_code_by_addr_v6(_databases->v6, destination.host.c_str());
  } else {
    code = GeoIP_country_code_by_addr(_databases->v4, destination.host.c_str());
  }
  return code && _country == code;
}

}  // namespace libcore
