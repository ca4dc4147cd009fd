/*
 * Converts a destination to and from its SOCKS5 wire form. The encoder chooses the address type by
 * trying to parse the host as an IP literal; the decoder turns binary addresses back into text, so
 * both directions work on the same textual host.
 */
#include "io/socks_address.h"

#include <algorithm>

#include "asio/ip/address.hpp"

namespace libcore {

std::vector<unsigned char> encodeSocksAddress(const Destination& destination) {
  std::vector<unsigned char> bytes;
  std::error_code error;
  const auto address = asio::ip::make_address(destination.host, error);
  if (!error && address.is_v4()) {
    bytes.push_back(0x01);
    const auto raw = address.to_v4().to_bytes();
    bytes.insert(bytes.end(), raw.begin(), raw.end());
  } else if (!error) {
    bytes.push_back(0x04);
    const auto raw = address.to_v6().to_bytes();
    bytes.insert(bytes.end(), raw.begin(), raw.end());
  } else {
    const std::size_t size = std::min(destination.host.size(), Destination::kMaxHostSize);
    // A name carries its length in one byte: example.org becomes 0x03, 0x0b and its eleven
    // characters.
    bytes.push_back(0x03);
    bytes.push_back(static_cast<unsigned char>(size));
    bytes.insert(bytes.end(), destination.host.begin(), destination.host.begin() + size);
  }
  // High byte first: port 443 is written as 0x01 0xbb.
  bytes.push_back(static_cast<unsigned char>(destination.port >> 8));
  bytes.push_back(static_cast<unsigned char>(destination.port & 0xff));
  return bytes;
}

std::size_t decodeSocksAddress(const unsigned char* data, std::size_t size, Destination& out) {
  if (size < 1) return 0;
  std::size_t used = 1;
  switch (data[0]) {
    case 0x01: {
      if (size < 1 + 4 + 2) return 0;
      asio::ip::address_v4::bytes_type raw;
      std::copy(data + 1, data + 5, raw.begin());
      out.host = asio::ip::address_v4(raw).to_string();
      used += 4;
      break;
    }
    case 0x04: {
      if (size < 1 + 16 + 2) return 0;
      asio::ip::address_v6::bytes_type raw;
      std::copy(data + 1, data + 17, raw.begin());
      out.host = asio::ip::address_v6(raw).to_string();
      used += 16;
      break;
    }
    case 0x03: {
      if (size < 2) return 0;
      const std::size_t length = data[1];
      // The shortest name accepted is one character long, 1 + 1 + 1 + 2 = 5 bytes with the port.
      if (length == 0 || size < 2 + length + 2) return 0;
      out.host.assign(reinterpret_cast<const char*>(data + 2), length);
      used += 1 + length;
      break;
    }
    default:
      return 0;
  }
  // The case above has checked that two bytes follow. For IPv4, used is 5 here and the result 7,
  // the offset of whatever comes after the address.
  out.port = static_cast<std::uint16_t>((data[used] << 8) | data[used + 1]);
  return used + 2;
}

}  // namespace libcore
