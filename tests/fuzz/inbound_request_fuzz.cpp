// libFuzzer target: arbitrary client bytes into the mixed inbound's request
// parsers, through the real SOCKS5 and HTTP proxy sessions. The protocol is
// chosen by the first byte of the client's data, as the inbound does.
//
// Byte 0 of the input: bits 0-6 set the size of the pieces the client's data
// arrives in (1 + n * 13 bytes), bit 7 turns on username/password
// authentication ("user"/"pass"). The rest is what the client sends.
//
// Destinations under ".blocked" go to a block outbound; every other one to an
// in-memory outbound that answers a short HTTP reply, so that the tunnel and
// request forwarding paths run too. Nothing touches the network. A destination
// reaching an outbound has a host a SOCKS address carries (1 to 255 bytes), as
// the Shadowsocks and Trojan requests need.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/io_context.hpp"
#include "box_logger.h"
#include "config/core_options.h"
#include "inbound/http_proxy_session.h"
#include "inbound/mixed_inbound.h"
#include "outbound/outbound_set.h"
#include "route/router.h"
#include "inbound/socks5_session.h"

using namespace libcore;

namespace {

// The client side: hands out the input piece by piece, then the end.
class ScriptedClient final : public ProxyStream {
 public:
  ScriptedClient(const std::uint8_t* data, std::size_t size, std::size_t piece)
      : _data(data), _size(size), _piece(piece) {}

  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) override {
    if (_closed) throw std::system_error(asio::error::operation_aborted);
    const std::size_t count = std::min({_piece, _size - _at, buffer.size()});
    std::memcpy(buffer.data(), _data + _at, count);
    _at += count;
    co_return count;
  }

  asio::awaitable<void> writeAll(asio::const_buffer buffer) override {
    if (_closed) throw std::system_error(asio::error::broken_pipe);
    _written += buffer.size();
    co_return;
  }

  void shutdownSend() override {}
  void close() override { _closed = true; }

 private:
  const std::uint8_t* _data;
  std::size_t _size;
  std::size_t _piece;
  std::size_t _at = 0;
  std::size_t _written = 0;
  bool _closed = false;
};

// The far end of a routed connection: swallows what it gets, answers once.
class AnsweringRemote final : public ProxyStream {
 public:
  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) override {
    static constexpr std::string_view kAnswer = "HTTP/1.1 204 No Content\r\n\r\n";
    if (_answered) co_return 0;
    _answered = true;
    const std::size_t count = std::min(buffer.size(), kAnswer.size());
    std::memcpy(buffer.data(), kAnswer.data(), count);
    co_return count;
  }
  asio::awaitable<void> writeAll(asio::const_buffer) override { co_return; }
  void shutdownSend() override {}
  void close() override {}

 private:
  bool _answered = false;
};

class AnsweringOutbound final : public Outbound {
 public:
  explicit AnsweringOutbound(std::string tag) : Outbound(std::move(tag), "answering") {}
  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override {
    // What every protocol outbound can carry: a SOCKS address.
    if (destination.host.empty() || destination.host.size() > Destination::kMaxHostSize) {
      std::fprintf(stderr, "inbound handed on the host \"%s\"\n", destination.host.c_str());
      std::abort();
    }
    co_return std::make_unique<AnsweringRemote>();
  }
};

struct Fixture {
  Fixture() {
    BoxLogger::instance().setLevel(LogLevel::Panic);
    OutboundSet::registerProtocol("answering", [](const std::string& tag, const Json&) {
      return std::make_unique<AnsweringOutbound>(tag);
    });
    const Json document = Json::parse(R"({
      "outbounds": [{"type": "answering", "tag": "remote"}, {"type": "block", "tag": "block"}],
      "route": {"rules": [{"domain_suffix": ["blocked"], "outbound": "block"}], "final": "remote"}
    })");
    outbounds = std::make_unique<OutboundSet>(document, delays);
    router = std::make_unique<Router>(document, CoreOptions::defaults(), *outbounds);
    for (bool withUsers : {false, true}) {
      auto& context = contexts[withUsers ? 1 : 0];
      context = std::make_shared<InboundContext>();
      context->tag = "mixed-in";
      context->router = router.get();
      if (withUsers) context->users.emplace_back("user", "pass");
    }
  }

  DelayStore delays;
  std::unique_ptr<OutboundSet> outbounds;
  std::unique_ptr<Router> router;
  std::shared_ptr<InboundContext> contexts[2];
};

asio::awaitable<void> serve(ProxyStream& client, const InboundContext& context, bool socks) {
  try {
    if (socks) {
      co_await runSocks5Session(client, context, 1, "fuzz");
    } else {
      co_await runHttpProxySession(client, context, 1, "fuzz");
    }
  } catch (const std::exception&) {
    // Ends the connection, as the inbound does.
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size < 2) return 0;
  const std::size_t piece = 1 + (data[0] & 0x7f) * 13;
  const InboundContext& context = *fixture.contexts[(data[0] & 0x80) ? 1 : 0];
  ++data;
  --size;

  asio::io_context io;
  ScriptedClient client(data, size, piece);
  asio::co_spawn(io, serve(client, context, data[0] == 0x05), asio::detached);
  io.run();
  return 0;
}
