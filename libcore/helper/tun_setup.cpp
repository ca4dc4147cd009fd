/*
 * Creates a TUN device through /dev/net/tun and configures it over netlink, with policy rules and
 * a separate routing table when the request asks for auto routing. open notes its progress in the
 * members (_open, _index, _table, _routed, _rules), so that close, which open also calls when a
 * step throws, can undo what was reached. clean does a similar removal without that record: it
 * recognises leftovers by rule priority, table number and device name.
 */
#include "tun_setup.h"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace libcore::helper {

namespace {

// The priority must lie between the table's slots 0 and 3, both included, and the rule must have
// one of the two shapes open adds: a lookup of the table itself, or of main with
// suppress_prefixlength 0. Priority alone is not enough, since another program may have a rule at
// the same number.
bool isHelperRule(const RuleEntry& rule, int table) {
  if (rule.priority < rulePriority(table, 0) || rule.priority > rulePriority(table, 3)) {
    return false;
  }
  if (rule.table == static_cast<std::uint32_t>(table)) return true;
  return rule.table == RT_TABLE_MAIN && rule.suppressPrefixLength == 0;
}

// Removes the table's routes of one family; gives how many went.
int flushTable(RtNetlink& netlink, int family, int table) {
  int removed = 0;
  std::vector<RouteEntry> routes;
  try {
    routes = netlink.routes(family);
  } catch (const NetlinkError& error) {
    if (family == AF_INET6 && error.error() == EAFNOSUPPORT) return 0;  // no IPv6 here
    throw;
  }
  // The listing covers a whole family, so routes of other tables have to be skipped here.
  for (const auto& route : routes) {
    if (route.table != static_cast<std::uint32_t>(table)) continue;
    try {
      netlink.deleteRoute(route);
      ++removed;
    } catch (const NetlinkError& error) {
      // The route may vanish between the listing and the deletion. That is what was wanted, so it
      // is just not counted.
      if (error.error() != ESRCH && error.error() != ENOENT) throw;
    }
  }
  return removed;
}

// Looks through both families. A kernel without IPv6 adds nothing to the result, while the same
// error for IPv4 is passed on.
std::vector<RuleEntry> helperRules(RtNetlink& netlink, int table) {
  std::vector<RuleEntry> found;
  for (int family : {AF_INET, AF_INET6}) {
    std::vector<RuleEntry> rules;
    try {
      rules = netlink.rules(family);
    } catch (const NetlinkError& error) {
      if (family == AF_INET6 && error.error() == EAFNOSUPPORT) continue;
      throw;
    }
    for (const auto& rule : rules) {
      if (isHelperRule(rule, table)) found.push_back(rule);
    }
  }
  return found;
}

// One matching rule or one route in the table is enough, in either family.
bool tableInUse(RtNetlink& netlink, int table) {
  if (!helperRules(netlink, table).empty()) return true;
  for (int family : {AF_INET, AF_INET6}) {
    try {
      for (const auto& route : netlink.routes(family)) {
        if (route.table == static_cast<std::uint32_t>(table)) return true;
      }
    } catch (const NetlinkError& error) {
      if (family != AF_INET6 || error.error() != EAFNOSUPPORT) throw;
    }
  }
  return false;
}

// The device of the main table's IPv4 default route with the lowest metric.
void findEgress(RtNetlink& netlink, OpenedTun& opened) {
  // Points into routes, so that vector must stay unchanged until the index has been read.
  const RouteEntry* best = nullptr;
  auto routes = netlink.routes(AF_INET);
  for (const auto& route : routes) {
    if (route.table != RT_TABLE_MAIN || route.destinationLength != 0) continue;
    if (route.type != RTN_UNICAST) continue;
    if (route.outputIndex == 0 && route.firstHopIndex == 0) continue;
    // With metrics 100, 50 and 50 the second route wins: the strict comparison keeps the first of
    // equals.
    if (best == nullptr || route.metric < best->metric) best = &route;
  }
  if (best == nullptr) return;
  int index = best->outputIndex != 0 ? best->outputIndex : best->firstHopIndex;
  char name[IF_NAMESIZE] = {};
  // The device may be gone by now; opened then keeps its "no egress" values.
  if (::if_indextoname(static_cast<unsigned>(index), name) == nullptr) return;
  opened.egress = name;
  opened.egressIndex = index;
}

// A main rule at priority 9000 reads "rule 9000 lookup main suppress_prefixlength 0".
std::string describe(const RuleEntry& rule) {
  std::string text = rule.family == AF_INET6 ? "IPv6 rule " : "rule ";
  text += std::to_string(rule.priority) + " lookup ";
  text += rule.table == RT_TABLE_MAIN ? std::string("main") : std::to_string(rule.table);
  if (rule.suppressPrefixLength >= 0) {
    text += " suppress_prefixlength " + std::to_string(rule.suppressPrefixLength);
  }
  return text;
}

std::vector<std::string> removeRoutes(RtNetlink& netlink, int table) {
  std::vector<std::string> removed;
  int v4 = flushTable(netlink, AF_INET, table);
  int v6 = flushTable(netlink, AF_INET6, table);
  if (v4 > 0) removed.push_back(std::to_string(v4) + " route(s) of table " + std::to_string(table));
  if (v6 > 0) {
    removed.push_back(std::to_string(v6) + " IPv6 route(s) of table " + std::to_string(table));
  }
  return removed;
}

}  // namespace

// Remembers the rule after the kernel has taken it, so a refused rule is not left for close to
// delete.
void TunSetup::addRule(int family, std::uint32_t priority, std::uint32_t table, int suppress) {
  _netlink.addRule(family, priority, table, suppress);
  RuleEntry rule;
  rule.family = family;
  rule.priority = priority;
  rule.table = table;
  rule.suppressPrefixLength = suppress;
  _rules.push_back(rule);
}

OpenedTun TunSetup::open(const OpenRequest& request) {
  if (_open) throw std::runtime_error("a tunnel is already open");
  // These checks come before anything is created, so a refusal here needs no cleanup.
  if (::if_nametoindex(request.name.c_str()) != 0) {
    throw std::runtime_error("a network device named " + request.name + " already exists");
  }
  if (request.autoRoute && tableInUse(_netlink, request.table)) {
    throw std::runtime_error("routing table " + std::to_string(request.table) + " is in use");
  }

  OpenedTun opened;
  opened.fd = ::open("/dev/net/tun", O_RDWR | O_CLOEXEC);
  if (opened.fd < 0) {
    throw std::runtime_error(std::string("cannot open /dev/net/tun: ") + std::strerror(errno));
  }
  ifreq device{};
  // Copies no terminator; the zeroed struct supplies it for names of up to 15 bytes, as ifr_name
  // holds 16.
  std::memcpy(device.ifr_name, request.name.data(), request.name.size());
  // IFF_NO_PI makes each packet start with its IP header, without the extra packet information in
  // front.
  device.ifr_flags = IFF_TUN | IFF_NO_PI;
  if (::ioctl(opened.fd, TUNSETIFF, &device) != 0) {
    // Saved first because closing the descriptor may change errno.
    int error = errno;
    ::close(opened.fd);
    throw std::runtime_error("cannot create " + request.name + ": " + std::strerror(error));
  }
  // Set before the configuration starts, as close returns at once while _open is false.
  _open = true;
  _name = request.name;
  _index = static_cast<int>(::if_nametoindex(request.name.c_str()));
  _table = request.table;
  try {
    if (_index == 0) throw std::runtime_error("the new device " + _name + " has no index");
    _netlink.setLinkMtu(_index, request.mtu);
    _netlink.addAddress4(_index, request.address, request.prefixLength);
    _netlink.setLinkUp(_index);
    if (request.autoRoute) {
      findEgress(_netlink, opened);
      auto table = static_cast<std::uint32_t>(request.table);
      // Set before the first route is added, so that a failure further down still empties the
      // table.
      _routed = true;
      _netlink.addDefaultRoute(AF_INET, table, _index);
      bool ipv6 = false;
      if (request.strictRoute) {
        try {
          _netlink.addDefaultRoute(AF_INET6, table, _index);
          ipv6 = true;
        } catch (const NetlinkError& error) {
          // A system without IPv6 has nothing that could leak around the tunnel.
          if (error.error() != EAFNOSUPPORT) throw;
        }
      } else {
        // The main table's more specific routes (the local network) keep working.
        addRule(AF_INET, rulePriority(request.table, 0), RT_TABLE_MAIN, 0);
      }
      // Follows the default route, so that no lookup is sent to a table that is still empty.
      addRule(AF_INET, rulePriority(request.table, 1), table);
      if (ipv6) addRule(AF_INET6, rulePriority(request.table, 1), table);
    }
  } catch (...) {
    ::close(opened.fd);
    // With the descriptor closed the kernel normally drops the device by itself; close then has
    // the rules and routes left to remove.
    try {
      close();
    } catch (...) {
      // The first failure is the one the caller needs to see.
    }
    throw;
  }
  return opened;
}

std::vector<std::string> TunSetup::close() {
  std::vector<std::string> removed;
  if (!_open) return removed;
  _open = false;
  // Rules go before routes, so that traffic stops being sent to the table before it is emptied.
  for (const auto& rule : _rules) {
    try {
      _netlink.deleteRule(rule);
      removed.push_back(describe(rule));
    } catch (const NetlinkError& error) {
      if (error.error() != ENOENT) throw;
    }
  }
  _rules.clear();
  if (_routed) {
    _routed = false;
    auto routes = removeRoutes(_netlink, _table);
    removed.insert(removed.end(), routes.begin(), routes.end());
  }
  // The device goes with the last descriptor; when the core still holds one, take it away.
  if (_index != 0 && ::if_nametoindex(_name.c_str()) == static_cast<unsigned>(_index)) {
    // Name and index both matched, so a different device that has since taken the name is left
    // alone.
    try {
      _netlink.deleteLink(_index);
      removed.push_back("device " + _name);
    } catch (const NetlinkError& error) {
      if (error.error() != ENODEV) throw;
    }
  }
  _index = 0;
  return removed;
}

std::vector<std::string> TunSetup::clean(RtNetlink& netlink, const CleanRequest& request) {
  std::vector<std::string> removed;
  for (const auto& rule : helperRules(netlink, request.table)) {
    try {
      netlink.deleteRule(rule);
      removed.push_back(describe(rule));
    } catch (const NetlinkError& error) {
      if (error.error() != ENOENT) throw;
    }
  }
  auto routes = removeRoutes(netlink, request.table);
  removed.insert(removed.end(), routes.begin(), routes.end());
  // No index is known from the earlier run, so the name alone identifies the device.
  if (unsigned index = ::if_nametoindex(request.name.c_str()); index != 0) {
    try {
      netlink.deleteLink(static_cast<int>(index));
      removed.push_back("device " + request.name);
    } catch (const NetlinkError& error) {
      if (error.error() != ENODEV) throw;
    }
  }
  return removed;
}

}  // namespace libcore::helper
