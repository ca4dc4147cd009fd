#include "route/region_matcher.h"

#include "io/socket_io.h"

#include <GeoIP.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace libcore {

struct RegionMatcher::Databases {
  // Shared by every matcher of the process (see openDatabase).
  GeoIP* v4 = nullptr;
  GeoIP* v6 = nullptr;
};

namespace {

// GeoIP handles are not for concurrent lookups.
std::mutex lookups;

// Each database is read once per process and kept: every start builds a new
// router, and reading the files again each time would only churn memory.
GeoIP* openDatabase(const std::string& path, int flags) {
  if (path.empty()) return nullptr;
  static std::mutex mutex;
  // Never destroyed: an engine still running while the process exits may
  // look up in them after static destructors have run.
  static auto* opened = new std::map<std::string, GeoIP*>();
  std::lock_guard lock(mutex);
  if (auto it = opened->find(path); it != opened->end()) return it->second;
  GeoIP* database = GeoIP_open(path.c_str(), flags | GEOIP_SILENCE);
  if (database) {
    // The library keeps the file open: not for programs the host starts.
    if (database->GeoIPDatabase) SocketIo::closeOnExec(fileno(database->GeoIPDatabase));
    opened->emplace(path, database);
  }
  return database;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

GeoIpFiles GeoIpFiles::in(const std::filesystem::path& baseDir) {
  GeoIpFiles files;
  if (baseDir.empty()) return files;
  std::error_code error;
  if (std::filesystem::is_regular_file(baseDir / "GeoIP.dat", error)) files.v4 = (baseDir / "GeoIP.dat").string();
  if (std::filesystem::is_regular_file(baseDir / "GeoIPv6.dat", error)) {
    files.v6 = (baseDir / "GeoIPv6.dat").string();
  }
  return files;
}

RegionMatcher::RegionMatcher(std::string region, const GeoIpFiles& files) {
  region = lower(region);
  if (region.empty() || region == "other") return;
  _tld = "." + region;
  _country = region;
  std::transform(_country.begin(), _country.end(), _country.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  _databases = std::make_unique<Databases>();
  // The IPv4 table (2 MB) is held in memory; the IPv6 one (8 MB) is read
  // from the file per lookup.
  _databases->v4 = openDatabase(files.v4, GEOIP_MEMORY_CACHE);
  _databases->v6 = openDatabase(files.v6, GEOIP_STANDARD);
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
  std::lock_guard lock(lookups);
  const char* code = nullptr;
  if (v6) {
    if (_databases->v6) code = GeoIP_country_code_by_addr_v6(_databases->v6, destination.host.c_str());
  } else {
    code = GeoIP_country_code_by_addr(_databases->v4, destination.host.c_str());
  }
  return code && _country == code;
}

}  // namespace libcore
