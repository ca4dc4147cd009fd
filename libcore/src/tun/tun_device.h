#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "asio/any_io_executor.hpp"
#include "asio/awaitable.hpp"

namespace libcore {

// The packet side of a TUN device as the tunnel inbound uses it; one back
// end per system (a descriptor of /dev/net/tun on Linux, a Wintun session
// on Windows), each handed to the inbound once the device is set up.
class TunDevice {
 public:
  using Take = std::function<void(std::span<const unsigned char> packet)>;
  virtual ~TunDevice() = default;

  // Waits for packets and hands each that is there to `take`; returns after
  // a batch so the caller can yield. Throws std::system_error when the
  // device fails or was detached.
  virtual asio::awaitable<void> receive(const Take& take) = 0;
  // Queues one packet for the system; dropped when the device is full (the
  // transports above retransmit).
  virtual void send(std::span<const unsigned char> packet) = 0;
  // Leaves the event loop (before the loop is destroyed); send() keeps
  // working until the device itself goes.
  virtual void detach() = 0;
};

struct TunSettings;

// A TUN device set up for a "tun" inbound, with what keeps it (Linux: the
// helper's session, whose end removes the routes; Windows: the adapter and
// its routes) and the interface the core's own traffic leaves by ("" / 0
// when none was found).
struct OpenedTun {
  std::unique_ptr<TunDevice> device;
  std::string egress;
  unsigned egressIndex = 0;
  std::shared_ptr<void> keep;
};

// Sets up the device `settings` describe, with its routes. Linux: through
// the privileged helper beside the core, which may run it for this user.
// Windows: a Wintun adapter, which needs an elevated process. `record`: where
// the set-up is recorded until it is undone, for a crash. Throws
// std::runtime_error with the reason.
OpenedTun openTunDevice(asio::any_io_executor executor, const TunSettings& settings, const std::string& record);
// What a crash left behind (the record exists) is undone; never throws.
void cleanUpTunAfterCrash(const std::string& record);

#if !defined(_WIN32)
// A TUN descriptor (IFF_TUN | IFF_NO_PI): one IP packet per read and write.
// Takes ownership of the descriptor.
std::unique_ptr<TunDevice> makeDescriptorTunDevice(asio::any_io_executor executor, int descriptor,
                                                   std::size_t mtu);
#endif

}  // namespace libcore
