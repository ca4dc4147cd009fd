#pragma once

#include <memory>
#include <string>

#include "io/destination.h"

namespace libcore {

// The "region" option: destinations in that country go direct. A name
// belongs to the country by its top-level domain (no DNS lookup, so a proxied
// name never leaks to a resolver outside the tunnel); an address by the
// GeoIP country database. Region "other" matches nothing; so does every
// destination when the database cannot be opened (the engine logs it once).
class RegionMatcher {
 public:
  static constexpr const char* kDefaultDatabase = "/usr/share/GeoIP/GeoIP.dat";
  static constexpr const char* kDefaultDatabaseV6 = "/usr/share/GeoIP/GeoIPv6.dat";

  RegionMatcher(std::string region, const std::string& database = kDefaultDatabase,
                const std::string& databaseV6 = kDefaultDatabaseV6);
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
