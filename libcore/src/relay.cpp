#include "relay.h"

#include <array>

#include "asio/experimental/awaitable_operators.hpp"

namespace libcore {
namespace {

using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> pump(ProxyStream& from, ProxyStream& to) {
  std::array<unsigned char, 16384> buffer;
  for (;;) {
    const std::size_t count = co_await from.readSome(asio::buffer(buffer));
    if (count == 0) break;
    co_await to.writeAll(asio::buffer(buffer.data(), count));
  }
  to.shutdownSend();
}

}  // namespace

asio::awaitable<void> relay(ProxyStream& client, ProxyStream& remote) {
  co_await (pump(client, remote) && pump(remote, client));
}

}  // namespace libcore
