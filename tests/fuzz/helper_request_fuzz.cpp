// libFuzzer target: the tunnel helper's reader of its requests, the one input
// a privileged program takes from its caller.
//
// Whatever the datagram, the reader answers with a request inside the closed
// set or a refusal with a reason: a device name qvtun0-qvtun7, a table
// 2022-2029, an MTU 1280-9000, a private IPv4 address with a prefix of /24 to
// /30.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "libcore/helper/helper_request.h"

using namespace libcore::helper;

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "helper request: %s\n", what);
  std::abort();
}

void checkName(const std::string& name) {
  if (name.size() != 6 || name.compare(0, 5, "qvtun") != 0 || name[5] < '0' || name[5] > '7') {
    fault("a device name outside the set");
  }
}

void checkTable(int table) {
  if (table < kFirstTable || table > kLastTable) fault("a table outside the set");
}

bool privateAddress(std::uint32_t hostOrder) {
  return (hostOrder >> 24) == 10 || (hostOrder >> 20) == (172u << 4 | 1u) || (hostOrder >> 16) == (192u << 8 | 168u) ||
         (hostOrder >> 17) == (198u << 7 | 9u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Request request = parseRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (const auto* open = std::get_if<OpenRequest>(&request)) {
    checkName(open->name);
    checkTable(open->table);
    if (open->mtu < kMinMtu || open->mtu > kMaxMtu) fault("an MTU outside the set");
    if (open->prefixLength < 24 || open->prefixLength > 30) fault("a prefix outside the set");
    const std::uint32_t address = __builtin_bswap32(open->address);
    if (!privateAddress(address)) fault("an address outside the private ranges");
  } else if (const auto* clean = std::get_if<CleanRequest>(&request)) {
    checkName(clean->name);
    checkTable(clean->table);
  } else if (const auto* refusal = std::get_if<Refusal>(&request)) {
    if (refusal->error.empty()) fault("a refusal without a reason");
  }
  if (size > kMaxRequestSize && !std::holds_alternative<Refusal>(request)) fault("an oversize request accepted");
  return 0;
}
