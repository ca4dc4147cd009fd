#pragma once

#include <cstddef>

#include "asio/awaitable.hpp"
#include "asio/buffer.hpp"
#include "asio/ip/tcp.hpp"

namespace libcore {

// Reads and writes on a TCP socket that finish without a trip through the
// event loop whenever the kernel can serve them at once: a non-blocking call
// first, a wait for readiness only when it would block. Most reads of a proxy
// find their bytes already there and most writes fit the send buffer, so a
// connection costs one system call per step instead of a call, a completion
// posted to the loop and a poll of the reactor.
//
// A read that is likely to wait (the last one drained the socket, or the
// peer has not been asked anything yet) goes to the event loop directly: it
// is queued without a second attempt and needs no re-arming of the poll.
//
// After kInlineRun steps in a row that did not wait, the next one yields to
// the loop first, so that one busy connection cannot starve the others.
class SocketIo {
 public:
  static constexpr int kInlineRun = 16;

  // Who speaks first on the connection: the peer (an accepted client) or we
  // (a server we dialled, which sends nothing before our request).
  enum class FirstWord { Peer, Ours };
  explicit SocketIo(FirstWord first = FirstWord::Peer) : _drained(first == FirstWord::Ours) {}

  // Puts the socket in non-blocking mode (once per socket).
  static void prepare(asio::ip::tcp::socket& socket);
  // Marks a socket close-on-exec, right after it is opened or accepted (asio
  // opens without the flag): a program the host process starts meanwhile must
  // not inherit it, or a listener would hold the port after the core stopped
  // and a connection would stay half open. Nothing to do on Windows, where
  // sockets are inherited only on request.
  static void closeOnExec(int descriptor);
  // For a socket whose peer is on this machine (a listener on loopback passes
  // both settings on to what it accepts). Best effort: where a setting fails
  // nothing changes.
  // - A congestion control that does not pace. A loopback hop has no
  //   bottleneck to pace for, and a pacing one (BBR, the system default on
  //   some machines) arms a timer for every burst there, which cost the relay
  //   of a bulk download half of its CPU. Reno is the one every user may
  //   choose.
  // - A bounded send buffer (kLoopbackSendBuffer; Linux doubles it for its
  //   bookkeeping). A local reader needs microseconds of data queued, while
  //   autotuning grows the buffer to megabytes: the data waits longer between
  //   the server's write and the reader's copy and goes cold in the caches,
  //   which made both copies slower. Measured on a direct download: relay
  //   through the core 0.79 of the direct speed with autotuning, 0.95 with
  //   this.
  static constexpr int kLoopbackSendBuffer = 512 * 1024;
  static void tuneForLoopback(asio::ip::tcp::socket::native_handle_type descriptor);
  // Connecting an open socket: startConnect() is true when the connection is
  // up at once, otherwise finishConnect() waits for it. Both throw
  // std::system_error on failure.
  static bool startConnect(asio::ip::tcp::socket& socket, const asio::ip::tcp::endpoint& endpoint);
  static asio::awaitable<void> finishConnect(asio::ip::tcp::socket& socket,
                                             const asio::ip::tcp::endpoint& endpoint);

  // At least one byte; 0 when the peer finished sending. Throws
  // std::system_error on failure.
  asio::awaitable<std::size_t> readSome(asio::ip::tcp::socket& socket, asio::mutable_buffer buffer);
  // All of buffer. Throws std::system_error on failure.
  asio::awaitable<void> writeAll(asio::ip::tcp::socket& socket, asio::const_buffer buffer);

  // For callers doing their own calls, before each step:
  //   if (pacing.due()) co_await SocketIo::yield();
  // and waited() when the step had to wait for the socket. The check is a
  // plain call: a step that does not yield costs no coroutine frame.
  bool due() {
    if (++_inlineSteps < kInlineRun) return false;
    _inlineSteps = 0;
    return true;
  }
  static asio::awaitable<void> yield();
  void waited() { _inlineSteps = 0; }

 private:
  int _inlineSteps = 0;
  // The last read took everything there was.
  bool _drained;
};

}  // namespace libcore
