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
#include "outbound.h"
#include "tcp_stream.h"

namespace libcore {

class Router;

// What the protocol sessions of an inbound share.
struct InboundContext {
  std::string tag;
  const Router* router = nullptr;
  // Username/password pairs; empty = no authentication.
  std::vector<std::pair<std::string, std::string>> users;
  std::atomic<std::uint64_t> nextConnectionId{1};
};

// Opens the route of one connection and logs the outcome; throws ConnectError.
asio::awaitable<std::unique_ptr<ProxyStream>> openRoute(const InboundContext& context,
                                                         std::uint64_t id,
                                                         const std::string& source,
                                                         const Destination& destination);

// True when destination is routed to a proxy server (Shadowsocks, Trojan),
// where a SOCKS5 client is answered before the server is reached.
bool answersBeforeConnecting(const InboundContext& context, const Destination& destination);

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
