#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asio/awaitable.hpp"
#include "io/destination.h"
#include "inbound/inbound_context.h"
#include "io/proxy_stream.h"

namespace libcore {

// One SOCKS5 connection (RFC 1928, username/password of RFC 1929): CONNECT
// and UDP ASSOCIATE.
asio::awaitable<void> runSocks5Session(ProxyStream& client, const InboundContext& context,
                                       std::uint64_t id, const std::string& source);

}  // namespace libcore
