#pragma once

#include <memory>
#include <string>
#include <vector>

#include "asio/ip/tcp.hpp"
#include "io/proxy_stream.h"
#include "outbound/shadowsocks_decoder.h"
#include "io/socket_io.h"

namespace libcore {

// A ProxyStream through a Shadowsocks AEAD server: our data goes out sealed
// in chunks after our salt, the server's chunks are opened by a
// ShadowsocksDecoder. The opening bytes (the address header) are held back
// and sent with the first payload in one write, or alone as soon as we read
// or end our side before writing anything.
class ShadowsocksStream final : public ProxyStream {
 public:
  ShadowsocksStream(asio::ip::tcp::socket socket, const ShadowsocksMethod& method,
                    const std::vector<unsigned char>& masterKey, std::string logPrefix);

  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) override;
  asio::awaitable<void> writeAll(asio::const_buffer buffer) override;
  void shutdownSend() override;
  void close() override;

  void setOpening(std::vector<unsigned char> bytes);

 private:
  // Seals size bytes as chunks (after the salt, the first time) onto _out.
  void encode(const unsigned char* in, std::size_t size);
  void flushOpening();

  asio::ip::tcp::socket _socket;
  SocketIo _io;
  const ShadowsocksMethod& _method;
  std::string _logPrefix;
  std::vector<unsigned char> _salt;
  std::unique_ptr<ShadowsocksCipher> _encoder;
  bool _saltSent = false;
  bool _wrote = false;
  std::vector<unsigned char> _out;
  std::vector<unsigned char> _opening;
  ShadowsocksDecoder _decoder;
};

}  // namespace libcore
