#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asio/awaitable.hpp"
#include "asio/io_context.hpp"
#include "asio/ip/tcp.hpp"
#include "inbound/inbound_context.h"
#include "outbound/outbound.h"
#include "io/tcp_stream.h"

namespace libcore {

// The mixed inbound: SOCKS5 and HTTP proxy on one TCP port. The protocol is
// told by the first byte of each connection.
class MixedInbound {
 public:
  MixedInbound(asio::io_context& io, std::shared_ptr<InboundContext> context);

  // Binds and listens; throws std::system_error on failure.
  void listen(const asio::ip::tcp::endpoint& endpoint);
  asio::ip::tcp::endpoint localEndpoint() const;
  void start();
  void close();

 private:
  asio::awaitable<void> acceptLoop();
  static asio::awaitable<void> serve(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer,
                                     std::shared_ptr<InboundContext> context);

  asio::io_context& _io;
  asio::ip::tcp::acceptor _acceptor;
  // Bound to loopback: what it accepts inherits the listener's socket options.
  bool _loopbackOnly = false;
  std::shared_ptr<InboundContext> _context;
};

}  // namespace libcore
