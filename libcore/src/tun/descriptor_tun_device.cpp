/*
 * Moves IP packets between the event loop and a TUN descriptor, one packet per read or write. Asio
 * serves only to wait until the descriptor is readable; the reads and writes go straight to it.
 * That is why sending survives detach() while receiving ends with it.
 */
#include "tun/tun_device.h"

#include <cerrno>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "asio/posix/stream_descriptor.hpp"
#include "asio/use_awaitable.hpp"

namespace libcore {
namespace {

class DescriptorTunDevice final : public TunDevice {
 public:
  DescriptorTunDevice(asio::any_io_executor executor, int descriptor, std::size_t mtu)
      : _fd(descriptor), _device(std::make_unique<asio::posix::stream_descriptor>(executor, descriptor)),
        _buffer(mtu + 64) {
    // Nonblocking mode lets the loop in receive() end with EAGAIN once the queue is empty, instead
    // of stalling the event loop's thread.
    const int flags = ::fcntl(_fd, F_GETFL);
    if (flags >= 0) ::fcntl(_fd, F_SETFL, flags | O_NONBLOCK);
  }
  ~DescriptorTunDevice() override {
    detach();
    ::close(_fd);
  }

  asio::awaitable<void> receive(const Take& take) override {
    if (!_device) throw std::system_error(asio::error::bad_descriptor);
    co_await _device->async_wait(asio::posix::descriptor_base::wait_read, asio::use_awaitable);
    // Everything that is there, in one go: a read per packet, no trip
    // through the loop between them.
    for (int i = 0; i < 64; ++i) {
      // Each read overwrites the buffer, so `take` must use or copy the packet before it returns.
      const ssize_t size = ::read(_fd, _buffer.data(), _buffer.size());
      if (size > 0) {
        take({_buffer.data(), static_cast<std::size_t>(size)});
        continue;
      }
      if (size < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) break;
      throw std::system_error(size < 0 ? errno : EIO, std::generic_category(), "tun read");
    }
  }

  void send(std::span<const unsigned char> packet) override {
    // A full queue drops the packet, as a router would.
    [[maybe_unused]] const ssize_t written = ::write(_fd, packet.data(), packet.size());
  }

  void detach() override {
    if (_device) {
      // release() gives the descriptor back unclosed and cancels a pending wait, so the
      // destructor's close() is the only one.
      _device->release();
      _device.reset();
    }
  }

 private:
  int _fd;
  std::unique_ptr<asio::posix::stream_descriptor> _device;
  std::vector<unsigned char> _buffer;
};

}  // namespace

std::unique_ptr<TunDevice> makeDescriptorTunDevice(asio::any_io_executor executor, int descriptor,
                                                   std::size_t mtu) {
  return std::make_unique<DescriptorTunDevice>(std::move(executor), descriptor, mtu);
}

}  // namespace libcore
