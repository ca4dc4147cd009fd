#pragma once

// A stand-in country database for the region option's tests.

#include <GeoIP.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

namespace libcore_test {

// A GeoIP country database (legacy format) in which only the addresses
// starting with the given bits belong to the country: a binary tree of
// 6-byte nodes (two 3-byte little-endian records), one node per bit, leaves
// marked by values from 0xFFFF00 on (+ the country's index; 0 is unknown).
inline void writeCountryDatabase(const std::filesystem::path& path, const std::vector<int>& bits, const char* country) {
  constexpr std::uint32_t kLeaf = 0xFFFF00;
  const std::uint32_t inCountry = kLeaf + std::uint32_t(GeoIP_id_by_code(country));
  std::string bytes;
  auto record = [&](std::uint32_t value) {
    for (int i = 0; i < 3; ++i) bytes.push_back(char((value >> (8 * i)) & 0xFF));
  };
  for (std::size_t depth = 0; depth < bits.size(); ++depth) {
    const std::uint32_t next = depth + 1 == bits.size() ? inCountry : std::uint32_t(depth + 1);
    record(bits[depth] == 0 ? next : kLeaf);
    record(bits[depth] == 1 ? next : kLeaf);
  }
  writeFile(path, bytes);
}

}  // namespace libcore_test
