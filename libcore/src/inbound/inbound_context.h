#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "asio/awaitable.hpp"
#include "io/destination.h"
#include "io/proxy_stream.h"
#include "io/tcp_stream.h"
#include "outbound/outbound.h"

namespace libcore {

class Router;

// What the protocol sessions of an inbound share.
struct InboundContext {
  std::string tag;
  // The inbound's type as the log names it ("mixed", "tun").
  std::string type = "mixed";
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

}  // namespace libcore
