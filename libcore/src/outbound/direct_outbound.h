#pragma once

#include <chrono>
#include <optional>

#include "asio/ip/tcp.hpp"
#include "config/json_checker.h"
#include "outbound/outbound.h"

namespace libcore {

// Connects straight to the destination (or to its override address/port).
class DirectOutbound final : public Outbound {
 public:
  DirectOutbound(std::string tag, const Json& options);

  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override;
  asio::awaitable<std::unique_ptr<PacketChannel>> openPacketChannel() override;

 private:
  std::optional<std::string> _overrideAddress;
  std::optional<std::uint16_t> _overridePort;
  std::chrono::milliseconds _connectTimeout{10000};
};

// Opens a TCP connection to destination with a time limit. Throws ConnectError.
asio::awaitable<asio::ip::tcp::socket> dialTcp(const Destination& destination,
                                               std::chrono::milliseconds timeout);

}  // namespace libcore
