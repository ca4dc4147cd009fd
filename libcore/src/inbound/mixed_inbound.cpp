/*
 * Accepts TCP connections on one port and serves each as SOCKS5 or HTTP proxy traffic in a
 * coroutine of its own. listen() must come before start(), whose accept loop hands each socket to
 * serve(); close() ends that loop. serve() looks at the first byte, puts the bytes back into the
 * stream and runs the matching session. The SOCKS5 session comes back through openRoute(), which
 * asks the router for an outbound, connects and logs, so a ConnectError that reaches serve() needs
 * no second log line.
 */
#include "inbound/mixed_inbound.h"

#include <array>

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/redirect_error.hpp"
#include "asio/use_awaitable.hpp"
#include "box_logger.h"
#include "inbound/http_proxy_session.h"
#include "route/router.h"
#include "inbound/socks5_session.h"

namespace libcore {

asio::awaitable<std::unique_ptr<ProxyStream>> openRoute(const InboundContext& context,
                                                         std::uint64_t id,
                                                         const std::string& source,
                                                         const Destination& destination) {
  // The second field is false for a stream; the UDP relay passes true for its datagrams.
  Outbound* outbound = context.router->route(RouteRequest{destination, false, context.tag});
  const std::string prefix = "[" + std::to_string(id) + "] inbound/" + context.type + "[" + context.tag + "]: ";
  // An outbound may stand for another one, which resolve() yields. With the tags "auto" and
  // "node1" the log shows "auto/node1"; an outbound that resolves to itself shows its tag once.
  const std::string via = outbound->tag() == outbound->resolve()->tag()
                              ? outbound->tag()
                              : outbound->tag() + "/" + outbound->resolve()->tag();
  if (BoxLogger::instance().enabled(LogLevel::Debug)) {
    logDebug(prefix + "connection from " + source + " to " + destination.toString() + " via " +
             via);
  }
  try {
    // Awaited inside the try block, so that a failure while connecting reaches the handlers below.
    co_return co_await outbound->connect(destination);
  } catch (const ConnectError& error) {
    if (error.failure() == ConnectFailure::Blocked) {
      logInfo(prefix + error.what());
    } else {
      logError(prefix + "connection to " + destination.toString() + " via " + via +
               " failed: " + error.what());
    }
    // Rethrown as it is: the SOCKS5 session turns the kind of failure into a reply code.
    throw;
  } catch (const std::exception& error) {
    logError(prefix + "connection to " + destination.toString() + " via " + via +
             " failed: " + error.what());
    // Other exceptions become a ConnectError too, so callers need one handler and can rely on the
    // failure having been logged.
    throw ConnectError(ConnectFailure::General, error.what());
  }
}

bool answersBeforeConnecting(const InboundContext& context, const Destination& destination) {
  // Only looks the route up and connects nothing; openRoute() asks the router again. The type is
  // tested on the resolved outbound, because the routed one may merely stand for it.
  Outbound* outbound = context.router->route(RouteRequest{destination, false, context.tag});
  Outbound* leaf = outbound ? outbound->resolve() : nullptr;
  return leaf && (leaf->type() == "shadowsocks" || leaf->type() == "trojan");
}

MixedInbound::MixedInbound(asio::io_context& io, std::shared_ptr<InboundContext> context)
    : _io(io), _acceptor(io), _context(std::move(context)) {}

void MixedInbound::listen(const asio::ip::tcp::endpoint& endpoint) {
  _acceptor.open(endpoint.protocol());
  SocketIo::closeOnExec(_acceptor.native_handle());
#if !defined(_WIN32)
  // Lets a restarted process bind while old connections linger in TIME_WAIT. Left out on Windows,
  // where the option would let a second socket take a port already in use.
  _acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
#endif
  _acceptor.bind(endpoint);
#if defined(__linux__)
  // Accepted sockets inherit it: one call instead of one per connection.
  _acceptor.set_option(asio::ip::tcp::no_delay(true));
#endif
  _loopbackOnly = endpoint.address().is_loopback();
  if (_loopbackOnly) SocketIo::tuneForLoopback(_acceptor.native_handle());
  _acceptor.listen(asio::socket_base::max_listen_connections);
}

asio::ip::tcp::endpoint MixedInbound::localEndpoint() const { return _acceptor.local_endpoint(); }

// The detached loop works on this object's members, so the object has to outlive it.
void MixedInbound::start() { asio::co_spawn(_io, acceptLoop(), asio::detached); }

// Closing aborts the pending accept, which makes acceptLoop() return. Connections already accepted
// run on, since serve() holds its own socket and a share of the context.
void MixedInbound::close() {
  std::error_code ignored;
  _acceptor.close(ignored);
}

asio::awaitable<void> MixedInbound::acceptLoop() {
  for (;;) {
    std::error_code error;
    // The engine runs on one thread, so connections need no strands; the
    // accept call hands out the peer's address with the socket.
    asio::ip::tcp::endpoint peer;
    auto socket = co_await _acceptor.async_accept(_io, peer,
                                                  asio::redirect_error(asio::use_awaitable, error));
    // The second test covers an accept that completed just before close(): its result is dropped
    // and the loop ends.
    if (error == asio::error::operation_aborted || !_acceptor.is_open()) co_return;
    if (error) {
      logWarn("inbound/mixed[" + _context->tag + "]: accept failed: " + error.message());
      continue;
    }
    SocketIo::closeOnExec(socket.native_handle());
    // A listener on a wildcard address also gets local clients; they are tuned one by one here, as
    // the listener itself was not.
    if (!_loopbackOnly && peer.address().is_loopback()) {
      SocketIo::tuneForLoopback(socket.native_handle());
    }
    asio::co_spawn(_io, serve(std::move(socket), peer, _context), asio::detached);
  }
}

// Static, with the context held by shared_ptr: the coroutine is detached and must not depend on
// the MixedInbound still being there.
asio::awaitable<void> MixedInbound::serve(asio::ip::tcp::socket socket, asio::ip::tcp::endpoint peer,
                                          std::shared_ptr<InboundContext> context) {
  const std::uint64_t id = context->nextConnectionId++;
  const std::string source = peer.address().to_string() + ":" + std::to_string(peer.port());
  // Replies and relayed answers go out as soon as they are written; small
  // writes must not wait for the client's acknowledgement (Nagle). On Linux
  // the listener has passed this on already.
#if !defined(__linux__)
  std::error_code error;
  socket.set_option(asio::ip::tcp::no_delay(true), error);
#endif
  try {
    TcpStream client(std::move(socket));
    // The first bytes tell SOCKS from HTTP; the session reads them again.
    std::array<unsigned char, 1024> head;
    // One byte is enough to choose the protocol, so a short first read does no harm. A count of 0
    // means the peer left without sending anything.
    const std::size_t count = co_await client.readSome(asio::buffer(head));
    if (count == 0) co_return;
    client.unread(head.data(), count);
    const unsigned char first = head[0];
    if (first == 0x05) {
      co_await runSocks5Session(client, *context, id, source);
    } else if (first == 0x04) {
      logWarn("[" + std::to_string(id) + "] inbound/mixed[" + context->tag +
              "]: SOCKS4 from " + source + " is not supported");
    } else {
      co_await runHttpProxySession(client, *context, id, source);
    }
    client.close();
  } catch (const ConnectError&) {
    // Already logged where the route was opened.
  } catch (const std::system_error& failure) {
    // A peer that hangs up or a shutdown is an ordinary end and stays out of the log.
    if (failure.code() != asio::error::eof && failure.code() != asio::error::operation_aborted &&
        failure.code() != asio::error::connection_reset && failure.code() != asio::error::broken_pipe) {
      logWarn("[" + std::to_string(id) + "] inbound/mixed[" + context->tag + "]: connection from " +
              source + " ended: " + failure.what());
    }
  } catch (const std::exception& failure) {
    logWarn("[" + std::to_string(id) + "] inbound/mixed[" + context->tag + "]: connection from " +
            source + " ended: " + failure.what());
  }
}

}  // namespace libcore
