#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "io/destination.h"

namespace libcore {

// The "region" option: destinations in that country go direct. A name
// belongs to the country by its top-level domain (no DNS lookup, so a proxied
// name never leaks to a resolver outside the tunnel); an address by the
// GeoIP country database. Region "other" matches nothing; so does every
// destination when the database cannot be opened (the engine logs it once).
// The GeoIP country databases (legacy .dat format) for IPv4 and IPv6.
struct GeoIpFiles {
  static constexpr const char* kSystemV4 = "/usr/share/GeoIP/GeoIP.dat";
  static constexpr const char* kSystemV6 = "/usr/share/GeoIP/GeoIPv6.dat";

  std::string v4 = kSystemV4;
  std::string v6 = kSystemV6;

  // Files shipped beside the core (GeoIP.dat, GeoIPv6.dat in its base
  // directory, as the Windows package has them) come before Debian's
  // geoip-database, each file on its own.
  static GeoIpFiles in(const std::filesystem::path& baseDir);
};

class RegionMatcher {
 public:
  explicit RegionMatcher(std::string region, const GeoIpFiles& files = {});
  ~RegionMatcher();
  RegionMatcher(const RegionMatcher&) = delete;
  RegionMatcher& operator=(const RegionMatcher&) = delete;

  // A region other than "other" whose database is missing.
  bool unavailable() const { return _unavailable; }
  bool inRegion(const Destination& destination) const;

 private:
  struct Databases;
  std::string _tld;      // ".cn"
  std::string _country;  // "CN"
  std::unique_ptr<Databases> _databases;
  bool _unavailable = false;
};

}  // namespace libcore
