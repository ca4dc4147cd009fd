/*
 * Tries a socket operation as a direct non-blocking call and suspends the coroutine only when the
 * kernel says it would block. Connecting comes in two halves: startConnect() issues the call, and
 * finishConnect() is needed only if that returned false. Reads and writes of one object share a
 * step counter, which due() advances and waited() resets, so both use up the same run before a
 * yield. A read also consults _drained to decide whether a first attempt is worth its system call.
 */
#include "io/socket_io.h"

#include <cerrno>
#include <system_error>

#if !defined(_WIN32)
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "asio/post.hpp"
#include "asio/redirect_error.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"

namespace libcore {
namespace {

bool wouldBlock(const std::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

}  // namespace

void SocketIo::prepare(asio::ip::tcp::socket& socket) {
  if (socket.non_blocking()) return;
  std::error_code ignored;
  socket.non_blocking(true, ignored);
}

void SocketIo::closeOnExec(int descriptor) {
#if !defined(_WIN32)
  // The current flags are read first because F_SETFD replaces the whole set; this way one bit is
  // added and the rest stay.
  const int flags = ::fcntl(descriptor, F_GETFD);
  if (flags >= 0) ::fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC);
#else
  (void)descriptor;
#endif
}

void SocketIo::tuneForLoopback(asio::ip::tcp::socket::native_handle_type descriptor) {
#if defined(__linux__)
  // The option takes the name without its terminating zero: sizeof gives 5, so 4 is passed.
  static const char kReno[] = "reno";
  ::setsockopt(descriptor, IPPROTO_TCP, TCP_CONGESTION, kReno, sizeof kReno - 1);
  const int sendBuffer = kLoopbackSendBuffer;
  ::setsockopt(descriptor, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
#else
  (void)descriptor;
#endif
}

bool SocketIo::startConnect(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& endpoint) {
#if defined(_WIN32)
  (void)socket;
  (void)endpoint;
  // Leaves the whole connect to finishConnect().
  return false;
#else
  prepare(socket);
  if (::connect(socket.native_handle(), endpoint.data(), static_cast<socklen_t>(endpoint.size())) == 0) {
    return true;
  }
  // An interrupted connect carries on in the background just like one in progress, so EINTR must
  // not count as a failure.
  if (errno != EINPROGRESS && errno != EINTR) {
    throw std::system_error(errno, asio::error::get_system_category());
  }
  // A server on this machine has usually answered within the call: a peer
  // address means the connection is up, with no wait and no timer.
  sockaddr_storage peer{};
  socklen_t size = sizeof peer;
  return ::getpeername(socket.native_handle(), reinterpret_cast<sockaddr*>(&peer), &size) == 0;
#endif
}

asio::awaitable<void> SocketIo::finishConnect(asio::ip::tcp::socket& socket,
                                              const asio::ip::tcp::endpoint& endpoint) {
#if defined(_WIN32)
  co_await socket.async_connect(endpoint, asio::use_awaitable);
#else
  (void)endpoint;
  // asio's own connect polls the socket once more after the wait; the
  // outcome is in SO_ERROR either way.
  co_await socket.async_wait(asio::socket_base::wait_write, asio::use_awaitable);
  // A socket becomes writable when its connect fails, too, so the wait alone does not prove
  // success.
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket.native_handle(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    error = errno;
  }
  if (error != 0) throw std::system_error(error, asio::error::get_system_category());
#endif
}

asio::awaitable<void> SocketIo::yield() {
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

asio::awaitable<std::size_t> SocketIo::readSome(asio::ip::tcp::socket& socket,
                                                asio::mutable_buffer buffer) {
  // An empty buffer gives 0 as well, the value that otherwise means end of stream.
  if (buffer.size() == 0) co_return 0;
  if (due()) co_await yield();
  std::error_code error;
  if (!_drained) {
    const std::size_t count = socket.read_some(buffer, error);
    if (!error) {
      // A short read emptied the socket: 1000 bytes into a 4096 byte buffer set _drained, and the
      // next call goes straight to the asynchronous read. A full 4096 leaves it clear, since more
      // may be waiting.
      _drained = count < buffer.size();
      co_return count;
    }
    if (error == asio::error::eof) co_return 0;
    if (!wouldBlock(error)) throw std::system_error(error);
    error.clear();
  }
  const std::size_t count =
      co_await socket.async_read_some(buffer, asio::redirect_error(asio::use_awaitable, error));
  waited();
  if (error == asio::error::eof) co_return 0;
  if (error) throw std::system_error(error);
  _drained = count < buffer.size();
  co_return count;
}

asio::awaitable<void> SocketIo::writeAll(asio::ip::tcp::socket& socket, asio::const_buffer buffer) {
  if (due()) co_await yield();
  while (buffer.size() > 0) {
    std::error_code error;
    const std::size_t count = socket.write_some(buffer, error);
    if (!error) {
      // The kernel may take only a part: of 1000 bytes with 600 accepted, the next pass offers the
      // remaining 400.
      buffer += count;
      continue;
    }
    if (!wouldBlock(error)) throw std::system_error(error);
    waited();
    co_await socket.async_wait(asio::socket_base::wait_write, asio::use_awaitable);
  }
}

}  // namespace libcore
