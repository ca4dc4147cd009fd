/*
 * Connects to destinations through one Shadowsocks server, over TCP or UDP. The constructor turns
 * the options into a method and a master key, which every later stream and packet channel uses.
 * TCP connections wrap a dialled socket in a ShadowsocksStream that carries the destination as its
 * opening bytes; UDP uses a connected socket on which each datagram is sealed with its own
 * address.
 */
#include "outbound/shadowsocks_outbound.h"

#include <stdexcept>

#include "io/egress.h"
#include "io/socket_io.h"
#include "io/socks_address.h"
#include "asio/ip/udp.hpp"
#include "asio/redirect_error.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "outbound/direct_outbound.h"
#include "outbound/shadowsocks_decoder.h"
#include "outbound/shadowsocks_stream.h"

namespace libcore {
namespace {

// Datagrams through the server, each one a ShadowsocksPacket.
class ShadowsocksPacketChannel final : public PacketChannel {
 public:
  // Copies the master key but only refers to the method, which must outlive the channel.
  ShadowsocksPacketChannel(asio::ip::udp::socket socket, const ShadowsocksMethod& method,
                           const std::vector<unsigned char>& masterKey)
      : _socket(std::move(socket)), _method(method), _masterKey(masterKey) {}

  asio::awaitable<void> sendTo(const Destination& to, asio::const_buffer payload) override {
    // A local of the coroutine, so the bytes stay alive until the send completes; asio::buffer
    // only points at them.
    const auto packet = ShadowsocksPacket::seal(
        _method, _masterKey, to, static_cast<const unsigned char*>(payload.data()), payload.size());
    co_await _socket.async_send(asio::buffer(packet), asio::use_awaitable);
  }

  asio::awaitable<Packet> receive() override {
    // Larger than any UDP payload, so no datagram is cut short, which would make its tag fail.
    std::vector<unsigned char> packet(65536);
    for (;;) {
      const std::size_t size = co_await _socket.async_receive(asio::buffer(packet), asio::use_awaitable);
      auto opened = ShadowsocksPacket::open(_method, _masterKey, packet.data(), size);
      // A datagram that cannot be opened is dropped and the wait goes on; a socket error, by
      // contrast, throws out of the loop.
      if (!opened) continue;
      co_return Packet{std::move(opened->address), std::move(opened->payload)};
    }
  }

  void close() override {
    std::error_code ignored;
    _socket.close(ignored);
  }

 private:
  asio::ip::udp::socket _socket;
  const ShadowsocksMethod& _method;
  std::vector<unsigned char> _masterKey;
};

}  // namespace

ShadowsocksOutbound::ShadowsocksOutbound(std::string tag, const Json& options)
    : Outbound(std::move(tag), "shadowsocks") {
  _server.host = options.at("server").get<std::string>();
  _server.port = options.at("server_port").get<std::uint16_t>();
  const std::string method = options.at("method").get<std::string>();
  _method = ShadowsocksCipher::findMethod(method);
  // Must come before the master key, which dereferences _method.
  if (!_method) throw std::invalid_argument("unsupported shadowsocks method " + method);
  _masterKey = ShadowsocksCipher::masterKey(*_method, options.at("password").get<std::string>());
}

asio::awaitable<std::unique_ptr<ProxyStream>> ShadowsocksOutbound::connect(
    const Destination& destination) {
  auto socket = co_await dialTcp(_server, _connectTimeout);
  auto stream = std::make_unique<ShadowsocksStream>(
      std::move(socket), *_method, _masterKey,
      "outbound/shadowsocks[" + tag() + "]: " + destination.toString() + ": ");
  // Only queued here: the server learns the destination with the first write or read, so a
  // successful connect() does not show that the destination is reachable.
  stream->setOpening(encodeSocksAddress(destination));
  co_return stream;
}

asio::awaitable<std::unique_ptr<PacketChannel>> ShadowsocksOutbound::openPacketChannel() {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::udp::resolver resolver(executor);
  std::error_code error;
  const auto endpoints = co_await resolver.async_resolve(
      _server.host, std::to_string(_server.port), asio::redirect_error(asio::use_awaitable, error));
  if (error || endpoints.empty()) {
    throw ConnectError(ConnectFailure::Unreachable, "cannot resolve " + _server.host);
  }
  asio::ip::udp::socket socket(executor);
  const auto server = endpoints.begin()->endpoint();
  // Opened explicitly, because the two calls below need a native handle before connect() picks the
  // route.
  socket.open(server.protocol());
  SocketIo::closeOnExec(socket.native_handle());
  bindToEgress(socket.native_handle(), server.address().is_v6());
  // Sends nothing on UDP: it fixes the peer, so async_send needs no address and datagrams from
  // other senders are not delivered. Success does not prove that the server is up.
  socket.connect(server, error);
  if (error) throw ConnectError(ConnectFailure::Unreachable, "UDP to " + _server.toString() + ": " + error.message());
  co_return std::make_unique<ShadowsocksPacketChannel>(std::move(socket), *_method, _masterKey);
}

}  // namespace libcore
