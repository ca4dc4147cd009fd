#pragma once

#include <cstddef>

#include "asio/any_io_executor.hpp"
#include "asio/awaitable.hpp"
#include "asio/buffer.hpp"

namespace libcore {

// A byte stream to a destination, as an outbound hands it out. Plain TCP for
// direct connections; protocol outbounds wrap their own transport in it.
// Operations throw std::system_error on failure.
class ProxyStream {
 public:
  virtual ~ProxyStream() = default;

  // Reads at least one byte; 0 means the peer finished sending.
  virtual asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) = 0;
  virtual asio::awaitable<void> writeAll(asio::const_buffer buffer) = 0;
  // Signals the end of our data (half close) where the transport allows it.
  virtual void shutdownSend() = 0;
  virtual void close() = 0;
};

}  // namespace libcore
