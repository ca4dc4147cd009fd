#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace libcore::helper {

// A failed netlink request: the kernel's error number and what was asked.
class NetlinkError : public std::runtime_error {
 public:
  NetlinkError(int error, const std::string& what);
  int error() const { return _error; }

 private:
  int _error;
};

// A policy rule as the kernel lists it (only what the helper looks at).
struct RuleEntry {
  int family = 0;
  std::uint32_t priority = 0;
  std::uint32_t table = 0;
  int suppressPrefixLength = -1;  // -1: not set
};

// A route's kernel message, kept whole so that it can be handed back to delete the route.
struct RouteEntry {
  int family = 0;
  std::uint32_t table = 0;
  int destinationLength = 0;
  int outputIndex = 0;    // 0: none (or several next hops, see firstHopIndex)
  int firstHopIndex = 0;  // the first next hop's device of a multipath route
  std::uint32_t metric = 0;
  unsigned char type = 0;
  std::vector<char> message;
};

// The routing part of the kernel's netlink interface (NETLINK_ROUTE): links, addresses,
// routes and policy rules. Every request waits for the kernel's answer; a refusal throws
// NetlinkError.
class RtNetlink {
 public:
  RtNetlink();
  ~RtNetlink();
  RtNetlink(const RtNetlink&) = delete;
  RtNetlink& operator=(const RtNetlink&) = delete;

  void setLinkMtu(int index, int mtu);
  void setLinkUp(int index);
  void deleteLink(int index);
  // address in network byte order.
  void addAddress4(int index, std::uint32_t address, int prefixLength);

  // `default dev <index>` in `table` (family AF_INET or AF_INET6).
  void addDefaultRoute(int family, std::uint32_t table, int index);
  std::vector<RouteEntry> routes(int family);
  void deleteRoute(const RouteEntry& route);

  std::vector<RuleEntry> rules(int family);
  // lookup `table` at `priority`; suppressPrefixLength >= 0 adds suppress_prefixlength.
  void addRule(int family, std::uint32_t priority, std::uint32_t table,
               int suppressPrefixLength = -1);
  void deleteRule(const RuleEntry& rule);

 private:
  void request(std::vector<char>& message, const std::string& what);
  std::vector<std::vector<char>> dump(std::vector<char>& message, const std::string& what);
  std::vector<char> receive(const std::string& what);

  int _fd = -1;
  std::uint32_t _sequence = 0;
};

}  // namespace libcore::helper
