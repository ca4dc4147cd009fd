#include "outbound/shadowsocks_outbound.h"

#include <stdexcept>

#include "io/socks_address.h"
#include "asio/ip/udp.hpp"
#include "asio/redirect_error.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "outbound/direct_outbound.h"
#include "outbound/shadowsocks_stream.h"

namespace libcore {
namespace {

constexpr std::size_t kTag = ShadowsocksCipher::kTagSize;

// Datagrams through the server: each one is [salt][sealed address + payload]
// with a subkey of its own salt and the zero nonce.
class ShadowsocksPacketChannel final : public PacketChannel {
 public:
  ShadowsocksPacketChannel(asio::ip::udp::socket socket, const ShadowsocksMethod& method,
                           const std::vector<unsigned char>& masterKey)
      : _socket(std::move(socket)), _method(method), _masterKey(masterKey) {}

  asio::awaitable<void> sendTo(const Destination& to, asio::const_buffer payload) override {
    const auto address = encodeSocksAddress(to);
    std::vector<unsigned char> packet(_method.saltSize + address.size() + payload.size() + kTag);
    ShadowsocksCipher::randomBytes(packet.data(), _method.saltSize);
    unsigned char* plain = packet.data() + _method.saltSize;
    std::copy(address.begin(), address.end(), plain);
    std::memcpy(plain + address.size(), payload.data(), payload.size());
    ShadowsocksCipher cipher(_method, _masterKey, packet.data(), true);
    cipher.seal(plain, address.size() + payload.size(), plain);
    co_await _socket.async_send(asio::buffer(packet), asio::use_awaitable);
  }

  asio::awaitable<Packet> receive() override {
    std::vector<unsigned char> packet(65536);
    for (;;) {
      const std::size_t size = co_await _socket.async_receive(asio::buffer(packet), asio::use_awaitable);
      if (size < _method.saltSize + kTag) continue;
      const std::size_t sealed = size - _method.saltSize - kTag;
      unsigned char* body = packet.data() + _method.saltSize;
      ShadowsocksCipher cipher(_method, _masterKey, packet.data(), false);
      if (!cipher.open(body, sealed, body)) continue;
      Packet result;
      const std::size_t used = decodeSocksAddress(body, sealed, result.from);
      if (used == 0) continue;
      result.payload.assign(body + used, body + sealed);
      co_return result;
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
  if (!_method) throw std::invalid_argument("unsupported shadowsocks method " + method);
  _masterKey = ShadowsocksCipher::masterKey(*_method, options.at("password").get<std::string>());
}

asio::awaitable<std::unique_ptr<ProxyStream>> ShadowsocksOutbound::connect(
    const Destination& destination) {
  auto socket = co_await dialTcp(_server, _connectTimeout);
  auto stream = std::make_unique<ShadowsocksStream>(
      std::move(socket), *_method, _masterKey,
      "outbound/shadowsocks[" + tag() + "]: " + destination.toString() + ": ");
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
  socket.open(server.protocol());
  socket.connect(server, error);
  if (error) throw ConnectError(ConnectFailure::Unreachable, "UDP to " + _server.toString() + ": " + error.message());
  co_return std::make_unique<ShadowsocksPacketChannel>(std::move(socket), *_method, _masterKey);
}

}  // namespace libcore
