/*
 * Reads and writes sockets by trying the call at once and waiting for readiness only when it would
 * block. prepare() must run first, since the attempts rely on non-blocking mode. Both transfers
 * pass through pace(), so a busy socket cannot keep the executor to itself.
 */
#include "socket_io.h"

#include <system_error>

#include "asio/post.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"

namespace libcore {
namespace {

bool wouldBlock(const std::error_code& error) {
  return error == asio::error::would_block || error == asio::error::try_again;
}

}  // namespace

void SocketIo::prepare(asio::ip::tcp::socket& socket) {
  std::error_code ignored;
  socket.non_blocking(true, ignored);
}

// Counts calls and, at kInlineRun, requeues the coroutine so that other work on the executor gets
// a turn.
asio::awaitable<void> SocketIo::pace() {
  if (++_inlineSteps < kInlineRun) co_return;
  _inlineSteps = 0;
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
}

asio::awaitable<std::size_t> SocketIo::readSome(asio::ip::tcp::socket& socket,
                                                asio::mutable_buffer buffer) {
  // Nothing can be read into an empty buffer, so this returns without touching the socket.
  if (buffer.size() == 0) co_return 0;
  co_await pace();
  for (;;) {
    std::error_code error;
    const std::size_t count = socket.read_some(buffer, error);
    if (!error) co_return count;
    if (error == asio::error::eof) co_return 0;
    if (!wouldBlock(error)) throw std::system_error(error);
    waited();
    co_await socket.async_wait(asio::socket_base::wait_read, asio::use_awaitable);
  }
}

asio::awaitable<void> SocketIo::writeAll(asio::ip::tcp::socket& socket, asio::const_buffer buffer) {
  co_await pace();
  while (buffer.size() > 0) {
    std::error_code error;
    const std::size_t count = socket.write_some(buffer, error);
    if (!error) {
      // A write may be partial; this moves past the bytes already sent.
      buffer += count;
      continue;
    }
    if (!wouldBlock(error)) throw std::system_error(error);
    waited();
    co_await socket.async_wait(asio::socket_base::wait_write, asio::use_awaitable);
  }
}

}  // namespace libcore
