/*
 * Keeps the name and index of the interface that outbound sockets are to use and binds sockets to
 * it. setEgressInterface() stores them, and bindToEgress() applies them to each descriptor it is
 * given. A mutex guards the shared state, while an atomic flag spares dials the lock when no
 * interface is set.
 */
#include "io/egress.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include "box_logger.h"

namespace libcore {
namespace {

struct Egress {
  std::mutex mutex;
  std::string name;
  // Used on Windows; the other branch binds by name.
  unsigned index = 0;
  // Holds the warning back after the first failure, until setEgressInterface() is called again.
  bool warned = false;
};

Egress& egress() {
  static Egress state;
  return state;
}

// Read on every dial; the name behind it only under the mutex.
std::atomic<bool> bound{false};

}  // namespace

void setEgressInterface(const std::string& name, unsigned index) {
  std::lock_guard lock(egress().mutex);
  egress().name = name;
  egress().index = index;
  egress().warned = false;
  bound = !name.empty();
}

std::string egressInterface() {
  std::lock_guard lock(egress().mutex);
  return egress().name;
}

void bindToEgress(int descriptor, bool ipv6) {
  if (!bound) return;
  std::lock_guard lock(egress().mutex);
  // Checked again under the lock: the name may have been cleared since the flag was read.
  if (egress().name.empty()) return;
#if defined(_WIN32)
  // IP_UNICAST_IF takes the index in network byte order for IPv4, in host
  // order for IPv6.
  int result = 0;
  if (ipv6) {
    const DWORD index = egress().index;
    result = ::setsockopt(static_cast<SOCKET>(descriptor), IPPROTO_IPV6, IPV6_UNICAST_IF,
                          reinterpret_cast<const char*>(&index), sizeof index);
  } else {
    // On a little-endian machine index 5 is passed as 0x05000000.
    const DWORD index = htonl(egress().index);
    result = ::setsockopt(static_cast<SOCKET>(descriptor), IPPROTO_IP, IP_UNICAST_IF,
                          reinterpret_cast<const char*>(&index), sizeof index);
  }
  const bool failed = result != 0;
  const std::string problem = failed ? "error " + std::to_string(::WSAGetLastError()) : "";
#else
  (void)ipv6;
  const std::string& name = egress().name;
  const bool failed = ::setsockopt(descriptor, SOL_SOCKET, SO_BINDTODEVICE, name.c_str(),
                                   static_cast<socklen_t>(name.size())) != 0;
  // errno is read right after the call, before anything else can overwrite it.
  const std::string problem = failed ? std::strerror(errno) : "";
#endif
  if (failed && !egress().warned) {
    egress().warned = true;
    logWarn("tun: cannot bind outbound sockets to " + egress().name + ": " + problem +
            "; their traffic may loop into the tunnel");
  }
}

}  // namespace libcore
