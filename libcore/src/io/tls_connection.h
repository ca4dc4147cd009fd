#pragma once

#include <cstddef>
#include <string>

#include <openssl/ssl.h>

#include "asio/awaitable.hpp"
#include "asio/buffer.hpp"
#include "asio/ip/tcp.hpp"
#include "io/socket_io.h"

namespace libcore {

// A TLS client connection with OpenSSL reading and writing the socket itself
// (no memory BIOs in between, so no extra copies): every step is tried at
// once and waits for the socket only when OpenSSL asks for it, as SocketIo
// does for plain sockets.
//
// Errors: a failed TLS step throws TlsError naming OpenSSL's reason; a socket
// failure throws std::system_error.
class TlsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TlsConnection {
 public:
  // Takes a connected socket; ssl is configured (SNI, verification, session)
  // by the caller before handshake().
  TlsConnection(asio::ip::tcp::socket socket, SSL_CTX* context);
  ~TlsConnection();
  TlsConnection(const TlsConnection&) = delete;
  TlsConnection& operator=(const TlsConnection&) = delete;

  SSL* ssl() const { return _ssl; }

  asio::awaitable<void> handshake();
  // At least one byte; 0 at the end of the stream (close_notify, or the peer
  // closing without one). Gives every decrypted byte already at hand, up to
  // the buffer's size.
  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer);
  asio::awaitable<void> writeAll(asio::const_buffer buffer);
  // A write that must not wait (a few bytes on a fresh connection); throws
  // when the socket cannot take them at once.
  void writeNow(asio::const_buffer buffer);

  // The connection ends; unless it failed, the session stays resumable.
  void close(bool failed);

 private:
  // What OpenSSL's last call on this connection asks for: wait and retry, or
  // the end of the stream; throws on failure.
  enum class Next { WaitRead, WaitWrite, End };
  Next afterFailure(int result, const char* step);
  asio::awaitable<void> wait(Next next);

  asio::ip::tcp::socket _socket;
  SSL* _ssl = nullptr;
  SocketIo _pacing;
};

}  // namespace libcore
