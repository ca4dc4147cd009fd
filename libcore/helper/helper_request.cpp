/*
 * Turns one datagram into a typed request or a Refusal that carries its reason. parseRequest
 * checks the size, the JSON syntax and the op, then passes the object to parseOpen or parseClean.
 * Both run checkMembers first, so the later object["..."] lookups find their keys. Values are
 * checked one after another and the first failure ends the parse, so the caller gets one reason
 * per request. No state is kept between calls and nothing on the system is touched.
 */
#include "helper_request.h"

#include <arpa/inet.h>

#include <set>

#include <nlohmann/json.hpp>

namespace libcore::helper {

namespace {

using nlohmann::json;

// True for signed and unsigned integers alike, false for 1500.0, which parses as floating point.
bool isInteger(const json& value) { return value.is_number_integer(); }

// "qvtun0" .. "qvtun7".
bool validName(const json& value) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  // The size test comes first, so text[5] exists when it is read; "qvtun10" fails there with seven
  // characters.
  return text.size() == 6 && text.compare(0, 5, "qvtun") == 0 && text[5] >= '0' && text[5] <= '7';
}

bool validTable(const json& value) {
  if (!isInteger(value)) return false;
  // Read as 64 bits so that 4294969318 (2^32 + 2022) is not narrowed to 2022. An unsigned value
  // too big for int64 turns negative and fails the lower bound.
  auto table = value.get<std::int64_t>();
  return table >= kFirstTable && table <= kLastTable;
}

// network is in host byte order with its host bits zero; checkAddress compares it with a masked
// address, so a stray host bit would make the range match nothing.
struct Range {
  std::uint32_t network;
  int prefixLength;
};
// Private and benchmarking ranges: a tunnel address never collides with a public one.
constexpr Range kAllowedRanges[] = {
    {0x0a000000u, 8}, {0xac100000u, 12}, {0xc0a80000u, 16}, {0xc6120000u, 15}};

std::uint32_t maskOf(int prefixLength) {
  // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined. maskOf(24) gives
  // 0xffffff00.
  return prefixLength == 0 ? 0 : 0xffffffffu << (32 - prefixLength);
}

// "a.b.c.d/p" with p in 24..30, inside one of the allowed ranges, neither the network nor the
// broadcast address of its prefix. Gives the reason when it is not.
std::string checkAddress(const json& value, OpenRequest& request) {
  if (!value.is_string()) return "address must be a string";
  const auto& text = value.get_ref<const std::string&>();
  auto slash = text.find('/');
  if (slash == std::string::npos) return "address must be written as a.b.c.d/prefix";
  std::string host = text.substr(0, slash);
  std::string prefix = text.substr(slash + 1);
  in_addr parsed{};
  if (host.empty() || host.size() > 15 || ::inet_pton(AF_INET, host.c_str(), &parsed) != 1) {
    return "address is not an IPv4 address";
  }
  // Exactly two digits are required, so "8", "024" and "+24" are refused before the arithmetic
  // below.
  if (prefix.size() != 2 || prefix[0] < '0' || prefix[0] > '9' || prefix[1] < '0' ||
      prefix[1] > '9') {
    return "the address prefix must be between 24 and 30";
  }
  int prefixLength = (prefix[0] - '0') * 10 + (prefix[1] - '0');
  if (prefixLength < 24 || prefixLength > 30) return "the address prefix must be between 24 and 30";
  // The masks work in host byte order, while request.address receives the untouched network order
  // value.
  std::uint32_t address = ntohl(parsed.s_addr);
  bool inside = false;
  for (const auto& range : kAllowedRanges) {
    if ((address & maskOf(range.prefixLength)) == range.network) inside = true;
  }
  if (!inside) {
    return "address must be inside 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16 or 198.18.0.0/15";
  }
  std::uint32_t hostPart = address & ~maskOf(prefixLength);
  if (hostPart == 0) return "address is the network address of its prefix";
  if (hostPart == ~maskOf(prefixLength)) return "address is the broadcast address of its prefix";
  request.address = parsed.s_addr;
  request.prefixLength = prefixLength;
  return {};
}

// Every member named, no other.
std::string checkMembers(const json& object, const std::set<std::string>& members) {
  for (const auto& [key, value] : object.items()) {
    if (!members.count(key)) {
      // The cut at 40 bytes may split a UTF-8 character; textOf in helper_server.cpp replaces such
      // bytes when it writes the reply.
      return "unknown member \"" + (key.size() > 40 ? key.substr(0, 40) + "..." : key) + "\"";
    }
  }
  for (const auto& member : members) {
    if (!object.contains(member)) return "missing member \"" + member + "\"";
  }
  return {};
}

Request parseOpen(const json& object) {
  if (auto error = checkMembers(
          object, {"op", "name", "address", "mtu", "auto_route", "strict_route", "table"});
      !error.empty()) {
    return Refusal{error};
  }
  OpenRequest request;
  if (!validName(object["name"])) return Refusal{"name must be one of qvtun0 to qvtun7"};
  request.name = object["name"].get<std::string>();
  if (auto error = checkAddress(object["address"], request); !error.empty()) {
    return Refusal{error};
  }
  const json& mtu = object["mtu"];
  // The type test has to come first: get on a string or an object would throw instead of giving a
  // Refusal.
  if (!isInteger(mtu) || mtu.get<std::int64_t>() < kMinMtu || mtu.get<std::int64_t>() > kMaxMtu) {
    return Refusal{"mtu must be a whole number between 1280 and 9000"};
  }
  request.mtu = mtu.get<int>();
  if (!object["auto_route"].is_boolean()) return Refusal{"auto_route must be true or false"};
  if (!object["strict_route"].is_boolean()) return Refusal{"strict_route must be true or false"};
  request.autoRoute = object["auto_route"].get<bool>();
  request.strictRoute = object["strict_route"].get<bool>();
  if (!validTable(object["table"])) return Refusal{"table must be between 2022 and 2029"};
  request.table = object["table"].get<int>();
  return request;
}

Request parseClean(const json& object) {
  if (auto error = checkMembers(object, {"op", "name", "table"}); !error.empty()) {
    return Refusal{error};
  }
  if (!validName(object["name"])) return Refusal{"name must be one of qvtun0 to qvtun7"};
  if (!validTable(object["table"])) return Refusal{"table must be between 2022 and 2029"};
  return CleanRequest{object["name"].get<std::string>(), object["table"].get<int>()};
}

}  // namespace

Request parseRequest(std::string_view datagram) {
  if (datagram.size() > kMaxRequestSize) return Refusal{"the request is larger than 4096 bytes"};
  // With exceptions turned off, malformed text gives a discarded value, which is tested next.
  json object = json::parse(datagram, nullptr, false);
  if (object.is_discarded()) return Refusal{"the request is not JSON"};
  if (!object.is_object()) return Refusal{"the request must be a JSON object"};
  // find leaves the object unchanged, where operator[] would insert a null "op".
  auto op = object.find("op");
  if (op == object.end() || !op->is_string()) return Refusal{"the request has no op"};
  const auto& name = op->get_ref<const std::string&>();
  if (name == "open") return parseOpen(object);
  if (name == "clean") return parseClean(object);
  if (name == "close") {
    if (auto error = checkMembers(object, {"op"}); !error.empty()) return Refusal{error};
    return CloseRequest{};
  }
  return Refusal{"unknown op"};
}

}  // namespace libcore::helper
