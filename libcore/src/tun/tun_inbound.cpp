/*
 * Turns raw IPv4 packets from a TUN device into proxied connections and writes the replies back as
 * packets. TCP goes through a user-space lwIP stack that hands over finished streams, UDP is
 * grouped into one session for each client address and port, and datagrams to port 53 are answered
 * on their own. The work runs in detached coroutines on the io_context that can outlive the
 * inbound, so they share a running flag and test it before using the device or the session map
 * again after a wait. There are no locks, so the handlers must not run concurrently.
 */
#include "tun/tun_inbound.h"

#include <deque>
#include <stdexcept>

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/experimental/awaitable_operators.hpp"
#include "asio/ip/udp.hpp"
#include "asio/redirect_error.hpp"
#include "asio/steady_timer.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "box_logger.h"
#include "dns/dns_outbound.h"
#include "io/egress.h"
#include "io/relay.h"
#include "io/socket_io.h"
#include "route/router.h"
#include "tun/ip_packet.h"
#include "tun/lwip_stack.h"
#include "tun/sniffer.h"

namespace libcore {

using namespace asio::experimental::awaitable_operators;

namespace {

// Datagrams waiting in one session; onUdp drops what arrives beyond this.
constexpr std::size_t kSessionQueue = 512;
constexpr std::size_t kSniffLimit = 16 * 1024;
constexpr std::chrono::seconds kDnsTimeout{5};

using Clock = std::chrono::steady_clock;

}  // namespace

// All UDP traffic of one client address and port, whatever its destinations. It holds one channel
// for each outbound the router has chosen, so destinations sharing an outbound share a channel.
// The session map, serveUdp and the reply coroutines own it together, which keeps it valid after
// stop has cleared the map.
struct UdpSession {
  struct Datagram {
    std::uint32_t destination;
    std::uint16_t port;
    std::vector<unsigned char> payload;
  };
  struct Channel {
    std::shared_ptr<PacketChannel> channel;  // null: the outbound could not open one
    std::uint32_t lastDestination = 0;       // the source of replies that name no address
  };

  UdpSession(asio::any_io_executor executor, std::uint32_t client, std::uint16_t port)
      : client(client), clientPort(port), waker(std::move(executor)) {}

  // Sets the flag first, so that coroutines woken by the closed channels or the cancelled timer
  // find the session closed. It can run twice, from stop and again at the end of serveUdp, so
  // closing a channel must tolerate repetition. An entry whose channel is still being opened is
  // skipped; serveUdp closes that one itself.
  void close() {
    closed = true;
    for (auto& [outbound, entry] : channels) {
      if (entry->channel) entry->channel->close();
    }
    waker.cancel();
  }

  std::uint32_t client;
  std::uint16_t clientPort;
  std::deque<Datagram> queue;
  // Serves as both idle timer and wake-up signal: cancelling it makes serveUdp look at the queue
  // again.
  asio::steady_timer waker;
  std::map<Outbound*, std::shared_ptr<Channel>> channels;
  Clock::time_point lastActive = Clock::now();
  bool closed = false;
};

// Builds the settings from the inbound's JSON and throws std::runtime_error for an address, prefix
// or MTU that cannot be used. Flags that are absent are off.
TunSettings TunSettings::fromInbound(const Json& inbound) {
  TunSettings settings;
  settings.tag = inbound.value("tag", settings.tag);
  const std::string address = inbound.value("inet4_address", std::string());
  const auto slash = address.find('/');
  const auto ip = parseIpv4(address.substr(0, slash));
  if (!ip || slash == std::string::npos) {
    throw std::runtime_error("tun inbound: inet4_address \"" + address + "\" is no IPv4 address with a prefix");
  }
  settings.address = *ip;
  try {
    settings.prefix = std::stoi(address.substr(slash + 1));
  } catch (const std::exception&) {
    // Text that is not a number becomes -1 and so gets the same message as a prefix out of range.
    settings.prefix = -1;
  }
  if (settings.prefix < 1 || settings.prefix > 30) {
    throw std::runtime_error("tun inbound: inet4_address \"" + address + "\" has no usable prefix");
  }
  // An mtu that is missing or not an integer leaves the default in place. The range check below
  // applies to both cases; its upper end, 65535, is the largest total length an IPv4 header can
  // state.
  if (auto mtu = inbound.find("mtu"); mtu != inbound.end() && mtu->is_number_integer()) {
    settings.mtu = mtu->get<int>();
  }
  if (settings.mtu < 1280 || settings.mtu > 65535) {
    throw std::runtime_error("tun inbound: mtu " + std::to_string(settings.mtu) + " is out of range");
  }
  settings.autoRoute = inbound.value("auto_route", false);
  settings.strictRoute = inbound.value("strict_route", false);
  settings.sniff = inbound.value("sniff", false);
  settings.sniffOverrideDestination = inbound.value("sniff_override_destination", false);
  return settings;
}

// Only stores its parts; nothing is read from the device until start. The flag lives in shared
// memory of its own, so a coroutine holding a copy can still read it after this object is gone.
TunInbound::TunInbound(asio::io_context& io, std::shared_ptr<InboundContext> context,
                       std::unique_ptr<TunDevice> device, TunSettings settings)
    : _io(io),
      _context(std::move(context)),
      _device(std::move(device)),
      _settings(std::move(settings)),
      _running(std::make_shared<bool>(false)) {}

// The stack is destroyed explicitly while _device still exists, because the stack's output
// callback sends through it.
TunInbound::~TunInbound() {
  stop();
  _stack.reset();
}

void TunInbound::start() {
  // The stack has to exist before the receive loop starts, since onPacket passes TCP packets to it
  // unchecked. Its first callback carries packets out to the device; the second takes each
  // accepted TCP stream and gives it a coroutine of its own.
  _stack = std::make_unique<LwipStack>(
      _io.get_executor(), _settings.mtu,
      [this](std::span<const unsigned char> packet) { _device->send(packet); },
      [this](std::unique_ptr<LwipTcpStream> stream, Destination destination, std::string source) {
        asio::co_spawn(_io, serveTcp(std::move(stream), std::move(destination), std::move(source)),
                       asio::detached);
      });
  _stack->startTimers();
  *_running = true;
  asio::co_spawn(
      _io,
      [this, running = _running]() -> asio::awaitable<void> {
        const TunDevice::Take take = [this](std::span<const unsigned char> packet) { onPacket(packet); };
        // Tests the captured copy of the flag, so leaving the loop after a stop does not touch the
        // inbound itself. A device error ends the loop for good and is logged only if no stop was
        // requested.
        while (*running) {
          try {
            co_await _device->receive(take);
          } catch (const std::system_error& error) {
            if (*running) logError("inbound/tun[" + _settings.tag + "]: the device failed: " + error.what());
            co_return;
          }
        }
      },
      asio::detached);
}

// Returns at once when not running, which makes the destructor's call harmless after an explicit
// stop. The flag is cleared before anything is closed, so coroutines woken by the closing see it
// and leave the session map, the stack and the device alone.
void TunInbound::stop() {
  if (!*_running) return;
  *_running = false;
  for (auto& [key, session] : _sessions) session->close();
  _sessions.clear();
  if (_stack) _stack->close();
  _device->detach();
}

// Fragments are dropped because there is no reassembly here and only the first one carries the
// ports. Protocols other than TCP and UDP, such as ICMP, are ignored without a reply.
void TunInbound::onPacket(std::span<const unsigned char> bytes) {
  const auto packet = Ipv4Packet::parse(bytes);
  if (!packet || packet->fragment) return;
  if (packet->protocol == Ipv4Packet::kTcp) {
    _stack->input(bytes, *packet);
  } else if (packet->protocol == Ipv4Packet::kUdp && packet->destinationPort != 0) {
    onUdp(bytes, *packet);
  }
}

void TunInbound::onUdp(std::span<const unsigned char> bytes, const Ipv4Packet& packet) {
  // Copied because the queue and the DNS coroutine keep the data after this call has returned,
  // while the span only refers to the caller's buffer.
  std::vector<unsigned char> payload(bytes.begin() + static_cast<std::ptrdiff_t>(packet.payloadOffset),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(packet.payloadOffset + packet.payloadSize));
  // Applies to whichever server address the application chose. Each query gets its own coroutine
  // and no session, so a slow answer does not hold up others.
  if (packet.destinationPort == 53) {
    asio::co_spawn(_io, serveDns(packet.source, packet.sourcePort, packet.destination, std::move(payload)),
                   asio::detached);
    return;
  }
  // The address takes the upper bits and the port the lower 16, so different clients cannot
  // collide: 0xAC130001 with port 5000 (0x1388) gives 0xAC1300011388. serveUdp builds the key the
  // same way to remove the session, so both places must change together.
  const std::uint64_t key = static_cast<std::uint64_t>(packet.source) << 16 | packet.sourcePort;
  auto found = _sessions.find(key);
  if (found == _sessions.end()) {
    auto session = std::make_shared<UdpSession>(_io.get_executor(), packet.source, packet.sourcePort);
    found = _sessions.emplace(key, session).first;
    asio::co_spawn(_io, serveUdp(session), asio::detached);
  }
  UdpSession& session = *found->second;
  // A full queue drops the new datagram and keeps the older ones. It returns before lastActive is
  // updated, so dropped traffic does not prolong the session.
  if (session.queue.size() >= kSessionQueue) return;
  session.queue.push_back({packet.destination, packet.destinationPort, std::move(payload)});
  session.lastActive = Clock::now();
  // Wakes serveUdp if it is waiting. If it is busy with a datagram the cancel does nothing, and
  // serveUdp finds the new entry when it next checks the queue.
  session.waker.cancel();
}

// Sends one session's datagrams in order until the session is closed or has been idle for
// udpTimeout. Routing is decided anew for each datagram, and a channel is opened when an outbound
// is first chosen.
asio::awaitable<void> TunInbound::serveUdp(std::shared_ptr<UdpSession> session) {
  const std::uint64_t id = _context->nextConnectionId++;
  const std::string source = ipv4Text(session->client) + ":" + std::to_string(session->clientPort);
  const std::string prefix = "[" + std::to_string(id) + "] inbound/tun[" + _settings.tag + "]: ";
  auto running = _running;
  while (!session->closed) {
    if (session->queue.empty()) {
      // Worked out again on each pass, because replies also move lastActive. With a timeout of 60
      // s and the last activity 20 s ago, the timer is set to 40 s; if a reply arrives meanwhile,
      // the expiry leads to another wait and not to the end.
      const auto idle = session->lastActive + _settings.udpTimeout - Clock::now();
      if (idle <= Clock::duration::zero()) break;
      session->waker.expires_after(idle);
      std::error_code ignored;
      // A cancelled wait reports an error code, which is ignored: the loop decides by the queue
      // and the clock, not by how the wait ended.
      co_await session->waker.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      continue;
    }
    UdpSession::Datagram datagram = std::move(session->queue.front());
    session->queue.pop_front();
    const Destination destination{ipv4Text(datagram.destination), datagram.port};
    Outbound* outbound = _context->router->route(RouteRequest{destination, true, _context->tag});
    // A copy of the shared pointer, so the entry stays valid across the waits below. It is null
    // the first time this outbound is chosen.
    auto entry = session->channels[outbound];
    if (!entry) {
      entry = std::make_shared<UdpSession::Channel>();
      // Stored before the open, so a failed attempt is remembered too: the entry keeps a null
      // channel, and later datagrams for this outbound are dropped without another try while the
      // session lives.
      session->channels[outbound] = entry;
      try {
        entry->channel = co_await outbound->openPacketChannel();
        if (BoxLogger::instance().enabled(LogLevel::Debug)) {
          logDebug(prefix + "UDP from " + source + " to " + destination.toString() + " via " + outbound->tag());
        }
      } catch (const ConnectError& error) {
        if (error.failure() == ConnectFailure::Blocked) {
          logInfo(prefix + error.what());
        } else {
          logError(prefix + "UDP via " + outbound->tag() + " failed: " + error.what());
        }
      } catch (const std::exception& error) {
        logError(prefix + "UDP via " + outbound->tag() + " failed: " + error.what());
      }
      // The session may have been closed while the channel was opening, and close could not see
      // that channel yet. It has to be closed here, or it would stay open.
      if (!*running || session->closed) {
        if (entry->channel) entry->channel->close();
        break;
      }
      if (entry->channel) {
        // Replies: each goes back to the application's socket with the
        // address it came from as its source.
        asio::co_spawn(
            _io,
            [this, session, entry, running]() -> asio::awaitable<void> {
              try {
                for (;;) {
                  PacketChannel::Packet reply = co_await entry->channel->receive();
                  if (!*running || session->closed) co_return;
                  // Replies count as activity, so a client that only listens keeps its session.
                  session->lastActive = Clock::now();
                  // If the reply's host is not an IPv4 address, for example a domain name, the
                  // destination of the latest datagram on this channel stands in. The port is
                  // taken from the reply in both cases.
                  const std::uint32_t from = parseIpv4(reply.from.host).value_or(entry->lastDestination);
                  const auto packet = buildUdpPacket(from, reply.from.port, session->client,
                                                     session->clientPort, reply.payload);
                  if (!packet.empty()) _device->send(packet);
                }
              } catch (const std::exception&) {
                // The session closed the channel, or the channel failed.
              }
            },
            asio::detached);
      }
    }
    if (!entry->channel) continue;
    // Set before the send, so that a reply arriving while sendTo is still waiting finds it.
    entry->lastDestination = datagram.destination;
    try {
      co_await entry->channel->sendTo(destination, asio::buffer(datagram.payload));
    } catch (const std::exception& error) {
      // Losing one datagram is normal for UDP, so the session goes on.
      logWarn(prefix + "UDP to " + destination.toString() + " dropped: " + error.what());
    }
  }
  // Closes the channels, which ends the reply coroutines waiting on them.
  session->close();
  if (*running) {
    const std::uint64_t key = static_cast<std::uint64_t>(session->client) << 16 | session->clientPort;
    // Erases the entry only if it is still this session; another one may hold the same key after a
    // stop and a new start. The map belongs to the inbound, so it is touched only while running.
    if (auto found = _sessions.find(key); found != _sessions.end() && found->second == session) {
      _sessions.erase(found);
    }
  }
}

// Answers one query, either by passing it unchanged to the configured server or through
// answerDnsQuery. A failure or a timeout sends nothing back to the application.
asio::awaitable<void> TunInbound::serveDns(std::uint32_t client, std::uint16_t clientPort,
                                           std::uint32_t server, std::vector<unsigned char> query) {
  auto running = _running;
  std::vector<unsigned char> answer;
  try {
    if (_settings.dnsServer) {
      // The core's DNS server, reached around the tunnel.
      auto executor = co_await asio::this_coro::executor;
      asio::ip::udp::socket socket(executor);
      socket.open(asio::ip::udp::v4());
      SocketIo::closeOnExec(socket.native_handle());
      // Must come before connect, which picks the route. Without the binding the tunnel's own
      // routes could lead the query back into this inbound.
      bindToEgress(socket.native_handle(), false);
      const asio::ip::udp::endpoint upstream(asio::ip::address_v4(*_settings.dnsServer), 53);
      // Connecting makes the kernel deliver only datagrams that come from this server.
      socket.connect(upstream);
      co_await socket.async_send(asio::buffer(query), asio::use_awaitable);
      answer.resize(65535);
      asio::steady_timer timer(executor, kDnsTimeout);
      // Whichever finishes first cancels the other. Index 0 is the received answer and index 1 the
      // timer, so another value than 0 means that no answer came in time.
      const auto result = co_await (socket.async_receive(asio::buffer(answer), asio::use_awaitable) ||
                                    timer.async_wait(asio::use_awaitable));
      if (result.index() != 0) co_return;
      answer.resize(std::get<0>(result));
    } else {
      answer = co_await answerDnsQuery(std::move(query));
    }
  } catch (const std::exception& error) {
    logWarn("inbound/tun[" + _settings.tag + "]: DNS query dropped: " + error.what());
    co_return;
  }
  if (!*running || answer.empty()) co_return;
  // The source is the server the application asked, even if another one answered, because its
  // socket expects the reply from there.
  const auto packet = buildUdpPacket(server, 53, client, clientPort, answer);
  if (!packet.empty()) _device->send(packet);
}

// Optionally looks for a host name in the client's first bytes, opens the route to the target and
// relays until one side ends or fails.
asio::awaitable<void> TunInbound::serveTcp(std::unique_ptr<LwipTcpStream> stream, Destination destination,
                                           std::string source) {
  const std::uint64_t id = _context->nextConnectionId++;
  auto running = _running;
  Destination target = destination;
  if (_settings.sniff) {
    // One deadline for the whole search, however many pieces the data arrives in.
    const auto deadline = Clock::now() + _settings.sniffWait;
    std::size_t have = 0;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      const auto bytes = co_await stream->peek(have, left);
      // Nothing new arrived. If 100 bytes were seen and the next peek again returns 100, the
      // search ends and the connection goes on with its original destination.
      if (bytes.size() <= have) break;
      have = bytes.size();
      const SniffResult sniffed = sniffHost(bytes);
      if (sniffed.host) {
        // Replaces only the host and keeps the port. With the option off, the sniffed name is
        // merely logged.
        if (_settings.sniffOverrideDestination) target.host = *sniffed.host;
        if (BoxLogger::instance().enabled(LogLevel::Debug)) {
          logDebug("[" + std::to_string(id) + "] inbound/tun[" + _settings.tag + "]: sniffed " + *sniffed.host +
                   " for " + destination.toString());
        }
        break;
      }
      // Ends the search when the sniffer needs no more data or 16384 bytes have been looked at.
      if (sniffed.complete || have >= kSniffLimit) break;
    }
    if (!*running) co_return;
  }
  std::unique_ptr<ProxyStream> remote;
  try {
    remote = co_await openRoute(*_context, id, source, target);
  } catch (const std::exception&) {
    // Logged by openRoute; the application sees a reset.
  }
  // After a stop the stack behind the stream has been closed, so the coroutine leaves without
  // calling close on the stream.
  if (!*running) co_return;
  if (!remote) {
    stream->close();
    co_return;
  }
  try {
    co_await relay(*stream, *remote);
  } catch (const std::exception& error) {
    if (BoxLogger::instance().enabled(LogLevel::Debug)) {
      logDebug("[" + std::to_string(id) + "] inbound/tun[" + _settings.tag + "]: " + error.what());
    }
  }
  // The remote side does not depend on the inbound and is closed in either case; the local stream
  // only while the stack is still running.
  remote->close();
  if (*running) stream->close();
}

}  // namespace libcore
