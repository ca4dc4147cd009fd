/*
 * Passes bytes unchanged between the ProxyStream calls and a TCP socket.
 */
#include "tcp_stream.h"

#include "asio/read.hpp"
#include "asio/redirect_error.hpp"
#include "asio/use_awaitable.hpp"
#include "asio/write.hpp"

namespace libcore {

asio::awaitable<std::size_t> TcpStream::readSome(asio::mutable_buffer buffer) {
  std::error_code error;
  const std::size_t count =
      co_await _socket.async_read_some(buffer, asio::redirect_error(asio::use_awaitable, error));
  // The peer's orderly close becomes 0; other errors are thrown.
  if (error == asio::error::eof) co_return 0;
  if (error) throw std::system_error(error);
  co_return count;
}

asio::awaitable<void> TcpStream::writeAll(asio::const_buffer buffer) {
  // Completes once the whole buffer is written, so the caller must keep its memory alive until
  // then.
  co_await asio::async_write(_socket, buffer, asio::use_awaitable);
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
