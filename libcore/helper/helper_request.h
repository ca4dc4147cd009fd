#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace libcore::helper {

// The closed set of what the helper may be asked. Every value a caller gives is checked against
// it before anything changes on the system.
constexpr std::size_t kMaxRequestSize = 4096;
constexpr int kFirstTable = 2022;
constexpr int kLastTable = 2029;
constexpr int kMinMtu = 1280;
constexpr int kMaxMtu = 9000;

struct OpenRequest {
  std::string name;
  std::uint32_t address = 0;  // network byte order
  int prefixLength = 0;
  int mtu = 0;
  bool autoRoute = false;
  bool strictRoute = false;
  int table = 0;
};
struct CloseRequest {};
struct CleanRequest {
  std::string name;
  int table = 0;
};
// A request outside the set: why, in words for the caller.
struct Refusal {
  std::string error;
};

using Request = std::variant<OpenRequest, CloseRequest, CleanRequest, Refusal>;

// Reads one datagram of the protocol (one JSON object).
Request parseRequest(std::string_view datagram);

// The priorities of the helper's own rules for `table`: four per table from 9000 on.
// The first holds `lookup main suppress_prefixlength 0`, the second `lookup <table>`.
constexpr std::uint32_t kFirstRulePriority = 9000;
inline std::uint32_t rulePriority(int table, int slot) {
  return kFirstRulePriority + 4u * static_cast<std::uint32_t>(table - kFirstTable) +
         static_cast<std::uint32_t>(slot);
}

}  // namespace libcore::helper
