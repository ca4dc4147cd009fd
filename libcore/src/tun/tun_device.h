#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>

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

#if !defined(_WIN32)
// A TUN descriptor (IFF_TUN | IFF_NO_PI): one IP packet per read and write.
// Takes ownership of the descriptor.
std::unique_ptr<TunDevice> makeDescriptorTunDevice(asio::any_io_executor executor, int descriptor,
                                                   std::size_t mtu);
#endif

}  // namespace libcore
