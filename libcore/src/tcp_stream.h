/*
 * Declares the stream that owns a TCP socket and adds no framing or encryption.
 */
#pragma once

#include "asio/ip/tcp.hpp"
#include "proxy_stream.h"

namespace libcore {

// ProxyStream over a connected TCP socket.
class TcpStream final : public ProxyStream {
 public:
  explicit TcpStream(asio::ip::tcp::socket socket) : _socket(std::move(socket)) {}

  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) override;
  asio::awaitable<void> writeAll(asio::const_buffer buffer) override;
  void shutdownSend() override;
  void close() override;

  // The socket stays owned by the stream; the reference is valid only while that lives.
  asio::ip::tcp::socket& socket() { return _socket; }

 private:
  asio::ip::tcp::socket _socket;
};

}  // namespace libcore
