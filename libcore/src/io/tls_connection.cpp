/*
 * Runs an OpenSSL client session directly on a non-blocking socket. The handshake, reads and
 * writes follow one pattern: clear old error state, make the call, let afterFailure() sort out the
 * result, then wait() for the direction OpenSSL asked for and repeat. That direction need not
 * match the operation, as a write may have to wait for incoming data. Reads and writes share
 * _pacing, so a busy connection yields to the loop now and then.
 */
#include "io/tls_connection.h"

#include <openssl/err.h>

#include <cerrno>
#include <system_error>

#include "asio/use_awaitable.hpp"

#if defined(_WIN32)
#include <winsock2.h>
#endif

namespace libcore {
namespace {

std::string reasonOf(unsigned long code) {
  if (const char* reason = ERR_reason_error_string(code)) return reason;
  return "TLS error " + std::to_string(code);
}

int lastSocketError() {
#if defined(_WIN32)
  return WSAGetLastError();
#else
  return errno;
#endif
}

}  // namespace

TlsConnection::TlsConnection(asio::ip::tcp::socket socket, SSL_CTX* context)
    : _socket(std::move(socket)) {
  SocketIo::prepare(_socket);
  _ssl = SSL_new(context);
  if (!_ssl) throw TlsError(reasonOf(ERR_get_error()));
  // OpenSSL only borrows the descriptor: SSL_free() does not close it, and _socket remains its
  // owner.
  SSL_set_fd(_ssl, static_cast<int>(_socket.native_handle()));
  SSL_set_connect_state(_ssl);
}

TlsConnection::~TlsConnection() { SSL_free(_ssl); }

TlsConnection::Next TlsConnection::afterFailure(int result, const char* step) {
  // Taken before anything else, because the calls below may overwrite the socket error.
  const int socketError = lastSocketError();
  switch (SSL_get_error(_ssl, result)) {
    case SSL_ERROR_WANT_READ:
      return Next::WaitRead;
    case SSL_ERROR_WANT_WRITE:
      return Next::WaitWrite;
    case SSL_ERROR_ZERO_RETURN:
      return Next::End;
    case SSL_ERROR_SYSCALL:
      ERR_clear_error();
      // No error code: the peer closed the socket.
      if (socketError == 0) return Next::End;
      throw std::system_error(socketError, asio::error::get_system_category());
    default: {
      // The oldest queued error gives the reason. The queue belongs to the thread, not to the
      // connection, so it is emptied before throwing.
      const unsigned long code = ERR_peek_error();
      ERR_clear_error();
      throw TlsError(std::string(step) + ": " + reasonOf(code));
    }
  }
}

asio::awaitable<void> TlsConnection::wait(Next next) {
  _pacing.waited();
  co_await _socket.async_wait(next == Next::WaitRead ? asio::socket_base::wait_read
                                                     : asio::socket_base::wait_write,
                              asio::use_awaitable);
}

asio::awaitable<void> TlsConnection::handshake() {
  for (;;) {
    // SSL_get_error() also looks at the thread's error queue, and a zero errno is how
    // afterFailure() recognises a closed peer. Leftovers from other calls would falsify both.
    ERR_clear_error();
    errno = 0;
    const int result = SSL_connect(_ssl);
    if (result == 1) co_return;
    const Next next = afterFailure(result, "handshake");
    // A close that is a normal end for a read is a failure here, since no session exists yet.
    if (next == Next::End) throw TlsError("handshake: the server closed the connection");
    co_await wait(next);
  }
}

asio::awaitable<std::size_t> TlsConnection::readSome(asio::mutable_buffer buffer) {
  if (buffer.size() == 0) co_return 0;
  if (_pacing.due()) co_await SocketIo::yield();
  auto* out = static_cast<char*>(buffer.data());
  std::size_t total = 0;
  for (;;) {
    ERR_clear_error();
    errno = 0;
    std::size_t count = 0;
    // Appends after what earlier passes decrypted: two waiting records of 1000 bytes come back as
    // one result of 2000.
    const int result = SSL_read_ex(_ssl, out + total, buffer.size() - total, &count);
    if (result == 1) {
      total += count;
      // More records already received: one larger hand-over instead of many.
      if (total < buffer.size() && SSL_has_pending(_ssl)) continue;
      co_return total;
    }
    // What was read goes first; the next call meets the condition again.
    if (total > 0) co_return total;
    const Next next = afterFailure(result, "read");
    if (next == Next::End) co_return 0;
    co_await wait(next);
  }
}

asio::awaitable<void> TlsConnection::writeAll(asio::const_buffer buffer) {
  if (_pacing.due()) co_await SocketIo::yield();
  // After a wait OpenSSL wants the same call again: same data, same length.
  while (buffer.size() > 0) {
    ERR_clear_error();
    errno = 0;
    std::size_t count = 0;
    const int result = SSL_write_ex(_ssl, buffer.data(), buffer.size(), &count);
    if (result == 1) {
      // Moving on by count instead of ending the loop also covers a context that allows partial
      // writes.
      buffer += count;
      continue;
    }
    const Next next = afterFailure(result, "write");
    if (next == Next::End) throw std::system_error(asio::error::broken_pipe);
    co_await wait(next);
  }
}

void TlsConnection::writeNow(asio::const_buffer buffer) {
  ERR_clear_error();
  errno = 0;
  std::size_t count = 0;
  const int result = SSL_write_ex(_ssl, buffer.data(), buffer.size(), &count);
  if (result == 1) return;
  if (afterFailure(result, "write") == Next::End) throw std::system_error(asio::error::broken_pipe);
  // Either wait request ends up here as would_block, because a plain function cannot suspend.
  throw std::system_error(asio::error::would_block);
}

// The shutdown flags are set locally only: no close_notify is sent and nothing is waited for. The
// SSL object itself lives on until the destructor.
void TlsConnection::close(bool failed) {
  // OpenSSL marks the session of a connection freed without a shutdown as
  // not resumable; one that ended without a TLS error counts as shut down.
  if (!failed) SSL_set_shutdown(_ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
  std::error_code ignored;
  _socket.close(ignored);
}

}  // namespace libcore
