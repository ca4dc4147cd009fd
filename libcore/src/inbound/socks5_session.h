#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "asio/awaitable.hpp"
#include "destination.h"
#include "mixed_inbound.h"

namespace libcore {

// One SOCKS5 connection (RFC 1928, username/password of RFC 1929): CONNECT
// and UDP ASSOCIATE.
asio::awaitable<void> runSocks5Session(ProxyStream& client, const InboundContext& context,
                                       std::uint64_t id, const std::string& source);

// SOCKS5 address encoding (ATYP, address, port), shared with the UDP relay.
std::vector<unsigned char> encodeSocksAddress(const Destination& destination);
// Decodes an address at data[offset]; gives the number of bytes used, 0 when
// the data is malformed or short.
std::size_t decodeSocksAddress(const unsigned char* data, std::size_t size, Destination& out);

}  // namespace libcore
