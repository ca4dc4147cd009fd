#pragma once

#include <string>
#include <vector>

#include "helper_request.h"
#include "rt_netlink.h"

namespace libcore::helper {

// What an open gave: the device's descriptor (owned by the caller) and the interface that
// carried the IPv4 default route before the tunnel took it ("" / 0 when there was none).
struct OpenedTun {
  int fd = -1;
  std::string egress;
  int egressIndex = 0;
};

// The tunnel one helper set up, and its removal. Everything open adds is remembered so that
// close takes back exactly that; a failed open takes back what it had done before it throws.
class TunSetup {
 public:
  explicit TunSetup(RtNetlink& netlink) : _netlink(netlink) {}
  ~TunSetup() = default;
  TunSetup(const TunSetup&) = delete;
  TunSetup& operator=(const TunSetup&) = delete;

  bool isOpen() const { return _open; }
  // Throws std::runtime_error with the reason.
  OpenedTun open(const OpenRequest& request);
  // Removes the rules and routes open added and the device when it is still there. Gives
  // what it removed, one line each.
  std::vector<std::string> close();

  // What a helper that is gone left behind for `request`: its rules pointing at the table,
  // the table's routes and the device. Idempotent.
  static std::vector<std::string> clean(RtNetlink& netlink, const CleanRequest& request);

 private:
  void addRule(int family, std::uint32_t priority, std::uint32_t table, int suppress = -1);

  RtNetlink& _netlink;
  bool _open = false;
  std::string _name;
  int _index = 0;
  int _table = 0;
  bool _routed = false;
  std::vector<RuleEntry> _rules;
};

}  // namespace libcore::helper
