#pragma once

#include <cstddef>
#include <vector>

#include "io/destination.h"

namespace libcore {

// SOCKS5 address encoding (ATYP, address, port): the SOCKS5 inbound and its
// UDP relay, and the Shadowsocks and Trojan requests.
std::vector<unsigned char> encodeSocksAddress(const Destination& destination);
// Decodes an address at data[0]; gives the number of bytes used, 0 when the
// data is malformed or short.
std::size_t decodeSocksAddress(const unsigned char* data, std::size_t size, Destination& out);

}  // namespace libcore
