// quorvel-tun-helper: the only privileged part of the tunnel. Installed with the file
// capability cap_net_admin+ep, started by the core with one end of a SOCK_SEQPACKET socket pair
// as descriptor 3. It creates the TUN device and the routing for it on request, hands the
// device's descriptor back, and removes what it set up when the core closes it or goes away.
// It runs no other program and takes no path, file or environment from its caller.

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <iostream>

#include "helper_server.h"
#include "privileges.h"

namespace {

constexpr int kCoreSocket = 3;

bool isSeqpacketSocket(int fd) {
  int type = 0;
  int domain = 0;
  socklen_t size = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) != 0) return false;
  size = sizeof domain;
  if (::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0) return false;
  return type == SOCK_SEQPACKET && domain == AF_UNIX;
}

// Standard descriptors that are closed would be reused by the device or netlink sockets, and
// a diagnostic would then land in them.
void openStandardDescriptors() {
  for (int fd = 0; fd < 3; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) {
      int null = ::open("/dev/null", O_RDWR);
      if (null >= 0 && null != fd) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  openStandardDescriptors();
  if (argc != 2 || std::strcmp(argv[1], "--serve") != 0) {
    std::cerr << "usage: quorvel-tun-helper --serve (started by the Quorvel core)\n";
    return 2;
  }
  if (!isSeqpacketSocket(kCoreSocket)) {
    std::cerr << "quorvel-tun-helper: descriptor 3 is not the core's socket\n";
    return 2;
  }
  ::close_range(kCoreSocket + 1, ~0u, 0);
  ::fcntl(kCoreSocket, F_SETFD, FD_CLOEXEC);
  ::umask(077);
  if (::chdir("/") != 0) return 1;

  bool privileged = libcore::helper::hasNetworkAdministration();
  libcore::helper::dropOtherPrivileges();
  if (!privileged) std::cerr << "quorvel-tun-helper: no CAP_NET_ADMIN, every request is refused\n";
  return libcore::helper::HelperServer(kCoreSocket, privileged).run();
}
