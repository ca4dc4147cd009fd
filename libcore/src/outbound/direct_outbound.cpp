/*
 * Opens TCP connections and UDP channels straight to their destinations. DirectOutbound::connect()
 * applies its overrides to a copy of the destination, and dialTcp() makes a connected socket of it
 * within a time limit, on one path for IP literals and another for names. Both paths mark a new
 * socket close-on-exec and pass it to bindToEgress() before connecting, and both leave their
 * outcome in an error code that becomes a ConnectError at the end. UDP uses a single socket,
 * dual-stack where possible, with IPv4 addresses translated to and from their mapped form.
 */
#include "outbound/direct_outbound.h"

#include <map>
#include <memory>

#include "asio/connect.hpp"
#include "asio/experimental/awaitable_operators.hpp"
#include "asio/ip/tcp.hpp"
#include "asio/ip/udp.hpp"
#include "asio/ip/v6_only.hpp"
#include "asio/redirect_error.hpp"
#include "asio/steady_timer.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "io/egress.h"
#include "io/socket_io.h"
#include "io/tcp_stream.h"

namespace libcore {
namespace {

using namespace asio::experimental::awaitable_operators;

// Failed lookups and missing routes share one kind. TimedOut here is the system's own connect
// timeout; the limit set by dialTcp() is reported separately.
ConnectFailure classify(const std::error_code& error) {
  if (error == asio::error::connection_refused) return ConnectFailure::Refused;
  if (error == asio::error::host_not_found || error == asio::error::host_not_found_try_again ||
      error == asio::error::no_data || error == asio::error::host_unreachable ||
      error == asio::error::network_unreachable) {
    return ConnectFailure::Unreachable;
  }
  if (error == asio::error::timed_out) return ConnectFailure::TimedOut;
  return ConnectFailure::General;
}

// "5s", "300ms", "1m"; anything else keeps the fallback.
std::chrono::milliseconds parseDuration(const std::string& text, std::chrono::milliseconds fallback) {
  std::size_t digits = 0;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  // Nine digits stay below a billion, so std::stoll cannot overflow. "5s" splits into 5 and "s",
  // while "5", "1.5s" and "2h" have no known unit and keep the fallback.
  if (digits == 0 || digits > 9) return fallback;
  const long long value = std::stoll(text.substr(0, digits));
  const std::string unit = text.substr(digits);
  if (unit == "ms") return std::chrono::milliseconds(value);
  if (unit == "s") return std::chrono::seconds(value);
  if (unit == "m") return std::chrono::minutes(value);
  return fallback;
}

// Datagrams straight to their destinations over one local UDP socket.
class DirectPacketChannel final : public PacketChannel {
 public:
  explicit DirectPacketChannel(asio::any_io_executor executor)
      : _socket(executor), _resolver(executor) {
    std::error_code error;
    // With v6_only off, an IPv6 socket carries both families. If opening it or setting the option
    // fails, as on a host without IPv6, an IPv4 socket takes its place, and a failure of that one
    // throws.
    _socket.open(asio::ip::udp::v6(), error);
    if (!error) _socket.set_option(asio::ip::v6_only(false), error);
    if (error) {
      std::error_code ignored;
      _socket.close(ignored);
      _socket.open(asio::ip::udp::v4());
    }
    SocketIo::closeOnExec(_socket.native_handle());
    bindToEgress(_socket.native_handle(), _socket.local_endpoint().protocol() == asio::ip::udp::v6());
    // Port 0 lets the system choose a free port. The protocol is asked of the socket, since either
    // family may have been opened above.
    _socket.bind(asio::ip::udp::endpoint(_socket.local_endpoint().protocol(), 0));
  }

  asio::awaitable<void> sendTo(const Destination& to, asio::const_buffer payload) override {
    asio::ip::udp::endpoint target = co_await resolve(to);
    const bool dualStack = _socket.local_endpoint().protocol() == asio::ip::udp::v6();
    if (dualStack && target.address().is_v4()) {
      target = asio::ip::udp::endpoint(
          asio::ip::make_address_v6(asio::ip::v4_mapped, target.address().to_v4()), target.port());
    } else if (!dualStack && target.address().is_v6()) {
      throw ConnectError(ConnectFailure::Unreachable, "no IPv6 socket for " + to.toString());
    }
    co_await _socket.async_send_to(payload, target, asio::use_awaitable);
  }

  asio::awaitable<Packet> receive() override {
    Packet packet;
    // Large enough for the biggest ordinary UDP datagram, as a smaller buffer would cut off the
    // excess; it shrinks to the received size afterwards.
    packet.payload.resize(65536);
    asio::ip::udp::endpoint from;
    const std::size_t size = co_await _socket.async_receive_from(
        asio::buffer(packet.payload), from, asio::use_awaitable);
    packet.payload.resize(size);
    asio::ip::address address = from.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
      address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    }
    packet.from = Destination{address.to_string(), from.port()};
    co_return packet;
  }

  // A coroutine suspended in receive() or in a lookup resumes with an error instead of waiting on.
  void close() override {
    std::error_code ignored;
    _socket.close(ignored);
    _resolver.cancel();
  }

 private:
  // Literals need neither cache nor resolver. The cache is keyed by host and holds no port, so a
  // second port on a known host costs no new lookup.
  asio::awaitable<asio::ip::udp::endpoint> resolve(const Destination& to) {
    std::error_code error;
    const auto address = asio::ip::make_address(to.host, error);
    if (!error) co_return asio::ip::udp::endpoint(address, to.port);
    if (const auto it = _cache.find(to.host); it != _cache.end()) {
      co_return asio::ip::udp::endpoint(it->second, to.port);
    }
    const auto results = co_await _resolver.async_resolve(
        to.host, std::to_string(to.port), asio::redirect_error(asio::use_awaitable, error));
    if (error || results.empty()) {
      throw ConnectError(ConnectFailure::Unreachable, "cannot resolve " + to.host);
    }
    // Bounds the cache of a long-lived channel: a new name that finds 257 entries clears them all
    // before it is stored.
    if (_cache.size() > 256) _cache.clear();
    _cache[to.host] = results.begin()->endpoint().address();
    co_return results.begin()->endpoint();
  }

  asio::ip::udp::socket _socket;
  asio::ip::udp::resolver _resolver;
  std::map<std::string, asio::ip::address> _cache;
};

}  // namespace

// The destination is a reference used across suspensions, so it must outlive the co_await;
// DirectOutbound::connect() passes a local of its own frame.
asio::awaitable<asio::ip::tcp::socket> dialTcp(const Destination& destination,
                                               std::chrono::milliseconds timeout) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::socket socket(executor);
  std::error_code error;
  bool timedOut = false;

  // Kept apart from error, because a host that is not a literal is no failure, merely the sign to
  // take the name path.
  std::error_code notIp;
  const auto address = asio::ip::make_address(destination.host, notIp);
  if (!notIp) {
    const asio::ip::tcp::endpoint endpoint(address, destination.port);
    socket.open(endpoint.protocol(), error);
    if (!error) {
      SocketIo::closeOnExec(socket.native_handle());
      bindToEgress(socket.native_handle(), endpoint.address().is_v6());
    }
    bool connected = false;
    if (!error) {
      try {
        connected = SocketIo::startConnect(socket, endpoint);
      } catch (const std::system_error& failure) {
        error = failure.code();
      }
    }
    if (!error && !connected) {
      // The deadline cancels the wait itself (cheaper than racing two
      // coroutines, which most connections would pay for).
      struct Deadline {
        asio::ip::tcp::socket* socket;
        bool expired = false;
      };
      // Shared with the timer's handler, so the state exists for as long as either side may look
      // at it.
      const auto deadline = std::make_shared<Deadline>(Deadline{&socket});
      asio::steady_timer timer(executor, timeout);
      timer.async_wait([deadline](std::error_code waitError) {
        // A cancelled timer reports an error. One that expired just before the cancel does not,
        // and then the null pointer keeps the handler away from a socket that may be gone.
        if (waitError || !deadline->socket) return;
        deadline->expired = true;
        std::error_code ignored;
        deadline->socket->cancel(ignored);
      });
      try {
        co_await SocketIo::finishConnect(socket, endpoint);
      } catch (const std::system_error& failure) {
        error = failure.code();
      }
      // The timer's handler may still run after this frame is gone.
      deadline->socket = nullptr;
      timer.cancel();
      // A wait cut short by the deadline also leaves an error, so this flag is what identifies a
      // timeout, and it is tested before error below.
      timedOut = deadline->expired;
    }
  } else {
    // A name: resolved on the resolver's own thread, then each address in turn.
    asio::ip::tcp::resolver resolver(executor);
    asio::steady_timer timer(executor, timeout);
    // Refers to locals of dialTcp() throughout, which works because it is awaited in this same
    // frame.
    auto attempt = [&]() -> asio::awaitable<void> {
      const auto endpoints = co_await resolver.async_resolve(
          destination.host, std::to_string(destination.port),
          asio::redirect_error(asio::use_awaitable, error));
      if (error) co_return;
      // Each address in turn, on a socket opened close-on-exec.
      error = asio::error::not_found;
      for (const auto& entry : endpoints) {
        std::error_code ignored;
        // A new socket for each address: the last one may have a failed connect behind it, and the
        // next address may be of the other family.
        socket.close(ignored);
        socket.open(entry.endpoint().protocol(), error);
        if (error) continue;
        SocketIo::closeOnExec(socket.native_handle());
        bindToEgress(socket.native_handle(), entry.endpoint().address().is_v6());
        try {
          if (!SocketIo::startConnect(socket, entry.endpoint())) {
            co_await SocketIo::finishConnect(socket, entry.endpoint());
          }
          error = {};
          co_return;
        } catch (const std::system_error& failure) {
          // The loop goes on to the next address, so when all fail the error of the last one is
          // reported.
          error = failure.code();
        }
      }
    };
    // The first to finish cancels the other; index 1 is the timer. One limit therefore covers the
    // lookup and all addresses together, not each attempt.
    const auto result = co_await (attempt() || timer.async_wait(asio::use_awaitable));
    timedOut = result.index() == 1;
  }
  if (timedOut) {
    throw ConnectError(ConnectFailure::TimedOut, "connect to " + destination.toString() +
                                                     ": timed out");
  }
  if (error) {
    throw ConnectError(classify(error),
                       "connect to " + destination.toString() + ": " + error.message());
  }
  std::error_code ignored;
  // Small writes then go out without waiting for earlier data to be acknowledged. The connection
  // is usable without the option, so a failure is ignored.
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  co_return socket;
}

DirectOutbound::DirectOutbound(std::string tag, const Json& options)
    : Outbound(std::move(tag), "direct") {
  // An option that is absent or of another JSON type is passed over, leaving the default in place.
  if (auto it = options.find("override_address"); it != options.end() && it->is_string()) {
    _overrideAddress = it->get<std::string>();
  }
  if (auto it = options.find("override_port"); it != options.end() && it->is_number_integer() &&
                                                it->get<int>() > 0) {
    _overridePort = static_cast<std::uint16_t>(it->get<int>());
  }
  if (auto it = options.find("connect_timeout"); it != options.end() && it->is_string()) {
    _connectTimeout = parseDuration(it->get<std::string>(), _connectTimeout);
  }
}

asio::awaitable<std::unique_ptr<ProxyStream>> DirectOutbound::connect(
    const Destination& destination) {
  Destination target = destination;
  // The overrides are independent: with only a port override of 8443, example.org:443 is dialled
  // as example.org:8443.
  if (_overrideAddress) target.host = *_overrideAddress;
  if (_overridePort) target.port = *_overridePort;
  auto socket = co_await dialTcp(target, _connectTimeout);
  // With Ours, the first read goes directly to the event loop, sparing an attempt that would most
  // likely find nothing before a request is sent.
  co_return std::make_unique<TcpStream>(std::move(socket), SocketIo::FirstWord::Ours);
}

asio::awaitable<std::unique_ptr<PacketChannel>> DirectOutbound::openPacketChannel() {
  // The channel's socket and resolver run on the executor of the coroutine that opens it.
  auto executor = co_await asio::this_coro::executor;
  co_return std::make_unique<DirectPacketChannel>(executor);
}

}  // namespace libcore
