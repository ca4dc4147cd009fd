/*
 * Relays datagrams between one SOCKS5 client and the outbounds its destinations are routed to.
 * runUdpAssociate() binds a socket, tells the client its port and then runs two coroutines side by
 * side: one watches the control connection, the other takes the client's datagrams. The latter
 * opens a packet channel for an outbound at its first use and starts a detached replies() loop for
 * it. They all share one Association, and closing it is what ends the replies() loops.
 */
#include "inbound/udp_relay.h"

#include <map>

#include "io/socket_io.h"
#include "io/socks_address.h"
#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/experimental/awaitable_operators.hpp"
#include "asio/ip/udp.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "box_logger.h"
#include "route/router.h"

namespace libcore {
namespace {

using namespace asio::experimental::awaitable_operators;

// Held by shared_ptr, because the detached replies() loops can outlive the coroutine that created
// it.
struct Association {
  explicit Association(asio::any_io_executor executor) : socket(executor) {}

  void close() {
    std::error_code ignored;
    socket.close(ignored);
    for (auto& [outbound, channel] : channels) {
      if (channel) channel->close();
    }
  }

  asio::ip::udp::socket socket;
  // The sender of the latest valid datagram. Only the address is checked against the control
  // connection, so answers follow a client that changes its port.
  asio::ip::udp::endpoint client;
  bool clientKnown = false;
  // A null channel marks an outbound that could not open one.
  std::map<Outbound*, std::shared_ptr<PacketChannel>> channels;
};

// Ends when the control connection closes, by EOF or by error; it never
// throws, so that "||" cancels the datagram loop in either case.
asio::awaitable<void> watchControl(TcpStream& control) {
  unsigned char buffer[256];
  try {
    while (co_await control.readSome(asio::buffer(buffer)) > 0) {
    }
  } catch (const std::system_error&) {
  }
}

asio::awaitable<void> replies(std::shared_ptr<Association> association,
                              std::shared_ptr<PacketChannel> channel) {
  try {
    for (;;) {
      auto packet = co_await channel->receive();
      if (!association->clientKnown) continue;
      // Two reserved bytes and fragment number 0, followed by the address the packet came from, so
      // the client can tell its peers apart.
      std::vector<unsigned char> datagram = {0, 0, 0};
      const auto address = encodeSocksAddress(packet.from);
      datagram.insert(datagram.end(), address.begin(), address.end());
      datagram.insert(datagram.end(), packet.payload.begin(), packet.payload.end());
      co_await association->socket.async_send_to(asio::buffer(datagram), association->client,
                                                 asio::use_awaitable);
    }
  } catch (const std::exception&) {
    // The association closed the channel, or the channel failed.
  }
}

asio::awaitable<void> requests(std::shared_ptr<Association> association,
                               const InboundContext& context, asio::ip::address peer,
                               std::string prefix) {
  // Larger than any UDP payload, so no datagram is cut off.
  std::vector<unsigned char> buffer(65536);
  for (;;) {
    asio::ip::udp::endpoint sender;
    const std::size_t size = co_await association->socket.async_receive_from(
        asio::buffer(buffer), sender, asio::use_awaitable);
    // Four bytes reach up to the address type; anything shorter would leave nothing to decode
    // after the 3-byte header.
    if (sender.address() != peer || size < 4 || buffer[0] != 0 || buffer[1] != 0) continue;
    if (buffer[2] != 0) continue;  // fragments are not reassembled
    Destination destination;
    // Returns the length of the encoded address. For an IPv4 destination that is 1 + 4 + 2 = 7, so
    // the payload starts at offset 3 + 7 = 10 and a 30-byte datagram carries 20 bytes.
    const std::size_t used = decodeSocksAddress(buffer.data() + 3, size - 3, destination);
    if (used == 0) continue;
    // Set only after the checks above and before any channel is opened, so a replies() loop always
    // finds a client to answer.
    association->client = sender;
    association->clientKnown = true;

    Outbound* outbound = context.router->route(RouteRequest{destination, true, context.tag});
    auto found = association->channels.find(outbound);
    if (found == association->channels.end()) {
      std::shared_ptr<PacketChannel> channel;
      try {
        channel = co_await outbound->openPacketChannel();
        if (BoxLogger::instance().enabled(LogLevel::Debug)) {
          logDebug(prefix + "UDP to " + destination.toString() + " via " + outbound->tag());
        }
      } catch (const ConnectError& error) {
        if (error.failure() == ConnectFailure::Blocked) {
          logInfo(prefix + error.what());
        } else {
          logError(prefix + "UDP via " + outbound->tag() + " failed: " + error.what());
        }
      }
      // A failed opening is stored too, as null: later datagrams for this outbound are dropped
      // quietly, without another attempt or log line while the association lasts.
      found = association->channels.emplace(outbound, channel).first;
      if (channel) {
        auto executor = co_await asio::this_coro::executor;
        asio::co_spawn(executor, replies(association, channel), asio::detached);
      }
    }
    if (!found->second) continue;
    try {
      co_await found->second->sendTo(
          destination, asio::buffer(buffer.data() + 3 + used, size - 3 - used));
    } catch (const std::exception& error) {
      // A failed send costs this one datagram; the association goes on.
      logWarn(prefix + "UDP to " + destination.toString() + " dropped: " + error.what());
    }
  }
}

}  // namespace

asio::awaitable<void> runUdpAssociate(TcpStream& control, const InboundContext& context,
                                      std::uint64_t id, const std::string& source) {
  const std::string prefix = "[" + std::to_string(id) + "] inbound/mixed[" + context.tag + "]: ";
  auto executor = co_await asio::this_coro::executor;
  auto association = std::make_shared<Association>(executor);
  const auto local = control.socket().local_endpoint();
  const auto peer = control.socket().remote_endpoint().address();
  // The address the client already reached over TCP, with port 0 so that the system picks a free
  // one. The port is known only after bind(), which is why local_endpoint() is asked afterwards.
  const asio::ip::udp::endpoint bindTo(local.address(), 0);
  association->socket.open(bindTo.protocol());
  SocketIo::closeOnExec(association->socket.native_handle());
  association->socket.bind(bindTo);
  const auto bound = association->socket.local_endpoint();

  std::vector<unsigned char> reply = {0x05, 0x00, 0x00};
  const auto address = encodeSocksAddress({bound.address().to_string(), bound.port()});
  reply.insert(reply.end(), address.begin(), address.end());
  // Sent once the socket is bound, as the client may start sending right after it.
  co_await control.writeAll(asio::buffer(reply));
  logDebug(prefix + "UDP association for " + source + " on port " + std::to_string(bound.port()));

  try {
    // requests() has no normal end, so the association lasts until watchControl() returns; "||"
    // then cancels the pending receive.
    co_await (watchControl(control) || requests(association, context, peer, prefix));
  } catch (...) {
    association->close();
    throw;
  }
  association->close();
}

}  // namespace libcore
