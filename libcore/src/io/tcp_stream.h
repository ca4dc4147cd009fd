#pragma once

#include <vector>

#include "asio/ip/tcp.hpp"
#include "io/proxy_stream.h"
#include "io/socket_io.h"

namespace libcore {

// ProxyStream over a connected TCP socket.
class TcpStream final : public ProxyStream {
 public:
  explicit TcpStream(asio::ip::tcp::socket socket, SocketIo::FirstWord first = SocketIo::FirstWord::Peer)
      : _socket(std::move(socket)), _io(first) {
    SocketIo::prepare(_socket);
  }

  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) override;
  asio::awaitable<void> writeAll(asio::const_buffer buffer) override;
  void shutdownSend() override;
  void close() override;

  // What the peer already sent, up to the buffer's size, without waiting:
  // 0 when nothing is waiting (or the peer finished sending).
  std::size_t readWaiting(asio::mutable_buffer buffer);

  // Bytes read from the socket that the next reads hand out first.
  void unread(const unsigned char* data, std::size_t size);
  // The unread bytes not handed out yet (for callers that go around
  // readSome, such as a kernel-side relay).
  std::vector<unsigned char> takeUnread();

  asio::ip::tcp::socket& socket() { return _socket; }

 private:
  asio::ip::tcp::socket _socket;
  SocketIo _io;
  std::vector<unsigned char> _unread;
  std::size_t _unreadAt = 0;
};

}  // namespace libcore
