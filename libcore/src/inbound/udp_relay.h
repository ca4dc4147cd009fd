#pragma once

#include <cstdint>
#include <string>

#include "asio/awaitable.hpp"
#include "inbound/inbound_context.h"

namespace libcore {

// SOCKS5 UDP ASSOCIATE: replies with a fresh UDP port and relays datagrams
// between the client and the routed outbounds until the control connection
// closes. Fragmented datagrams are dropped, as are datagrams from other hosts.
asio::awaitable<void> runUdpAssociate(TcpStream& control, const InboundContext& context,
                                      std::uint64_t id, const std::string& source);

}  // namespace libcore
