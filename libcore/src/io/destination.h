#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "asio/ip/address.hpp"

namespace libcore {

// Where a connection goes: a host name or an IP literal, and a port.
struct Destination {
  // The longest host a SOCKS address carries (one length byte), and with it the
  // Shadowsocks and Trojan requests; the inbounds refuse longer ones.
  static constexpr std::size_t kMaxHostSize = 255;

  std::string host;
  std::uint16_t port = 0;

  bool isIp() const {
    std::error_code error;
    asio::ip::make_address(host, error);
    return !error;
  }

  std::string toString() const {
    if (host.find(':') != std::string::npos) return "[" + host + "]:" + std::to_string(port);
    return host + ":" + std::to_string(port);
  }
};

}  // namespace libcore
