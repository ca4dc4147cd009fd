#pragma once

#include <chrono>
#include <vector>

#include "config/json_checker.h"
#include "outbound/outbound.h"
#include "outbound/shadowsocks_cipher.h"

namespace libcore {

// A Shadowsocks AEAD server (aes-128/192/256-gcm, chacha20-ietf-poly1305):
// TCP streams and UDP datagrams.
class ShadowsocksOutbound final : public Outbound {
 public:
  // options: server, server_port, method, password; throws
  // std::invalid_argument for a method this build does not implement.
  ShadowsocksOutbound(std::string tag, const Json& options);

  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override;
  asio::awaitable<std::unique_ptr<PacketChannel>> openPacketChannel() override;

 private:
  Destination _server;
  const ShadowsocksMethod* _method = nullptr;
  std::vector<unsigned char> _masterKey;
  std::chrono::milliseconds _connectTimeout{10000};
};

}  // namespace libcore
