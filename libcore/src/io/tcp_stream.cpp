/*
 * Hands out put-back bytes before reading the socket again, while writes go straight to the socket
 * through SocketIo.
 */
#include "io/tcp_stream.h"

#include <algorithm>
#include <cstring>

namespace libcore {

asio::awaitable<std::size_t> TcpStream::readSome(asio::mutable_buffer buffer) {
  // A read served from here is not topped up from the socket, so it may be shorter than the
  // buffer, and it does not suspend.
  if (_unreadAt < _unread.size()) {
    const std::size_t count = std::min(buffer.size(), _unread.size() - _unreadAt);
    std::memcpy(buffer.data(), _unread.data() + _unreadAt, count);
    _unreadAt += count;
    co_return count;
  }
  co_return co_await _io.readSome(_socket, buffer);
}

void TcpStream::unread(const unsigned char* data, std::size_t size) {
  // Dropping the consumed part first puts the new bytes directly before the remaining ones: with
  // "ab" of "abcd" consumed, putting back "xy" leaves "xycd".
  _unread.erase(_unread.begin(), _unread.begin() + static_cast<std::ptrdiff_t>(_unreadAt));
  _unreadAt = 0;
  _unread.insert(_unread.begin(), data, data + size);
}

std::vector<unsigned char> TcpStream::takeUnread() {
  std::vector<unsigned char> rest(_unread.begin() + static_cast<std::ptrdiff_t>(_unreadAt), _unread.end());
  _unread.clear();
  _unreadAt = 0;
  return rest;
}

asio::awaitable<void> TcpStream::writeAll(asio::const_buffer buffer) {
  co_await _io.writeAll(_socket, buffer);
}

// Reads the socket only; bytes held in _unread are not looked at.
std::size_t TcpStream::readWaiting(asio::mutable_buffer buffer) {
  std::error_code error;
  const std::size_t count = _socket.read_some(buffer, error);
  return error ? 0 : count;
}

void TcpStream::shutdownSend() {
  std::error_code ignored;
  _socket.shutdown(asio::ip::tcp::socket::shutdown_send, ignored);
}

void TcpStream::close() {
  std::error_code ignored;
  _socket.close(ignored);
}

}  // namespace libcore
