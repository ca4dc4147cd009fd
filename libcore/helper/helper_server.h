#pragma once

#include <string>

#include "helper_request.h"
#include "rt_netlink.h"
#include "tun_setup.h"

namespace libcore::helper {

// Serves the core's requests on its end of a SOCK_SEQPACKET socket pair: one JSON object per
// datagram, one JSON reply each. When the core goes (end of stream) or asks to close, or a
// signal asks the helper to stop, what the helper set up is removed before it exits.
class HelperServer {
 public:
  // privileged: whether the process may change the network (CAP_NET_ADMIN); without it
  // every request is refused.
  HelperServer(int socket, bool privileged);
  // Gives the process's exit status.
  int run();

 private:
  enum class Next { Serve, Exit };
  Next handle(std::string_view datagram);
  void reply(const std::string& text, int fd = -1);
  void refuse(const std::string& error);
  void tearDown();

  int _socket;
  bool _privileged;
  RtNetlink* _netlink = nullptr;
  TunSetup* _setup = nullptr;
};

}  // namespace libcore::helper
