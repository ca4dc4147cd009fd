#include "relay.h"

#include <array>
#include <exception>

#include "asio/experimental/awaitable_operators.hpp"

namespace libcore {
namespace {

using namespace asio::experimental::awaitable_operators;

// Both directions of one relay. The first failure is kept and ends the other
// direction by closing both streams, so that the error reported is the one
// that happened, not the cancellation it caused.
struct RelayState {
  ProxyStream& client;
  ProxyStream& remote;
  std::exception_ptr failure;

  void fail(std::exception_ptr error) {
    if (failure) return;
    failure = std::move(error);
    client.close();
    remote.close();
  }
};

asio::awaitable<void> pump(ProxyStream& from, ProxyStream& to, RelayState& state) {
  try {
    std::array<unsigned char, 16384> buffer;
    for (;;) {
      const std::size_t count = co_await from.readSome(asio::buffer(buffer));
      if (count == 0) break;
      co_await to.writeAll(asio::buffer(buffer.data(), count));
    }
    to.shutdownSend();
  } catch (...) {
    state.fail(std::current_exception());
  }
}

}  // namespace

asio::awaitable<void> relay(ProxyStream& client, ProxyStream& remote) {
  RelayState state{client, remote, nullptr};
  co_await (pump(client, remote, state) && pump(remote, client, state));
  if (state.failure) std::rethrow_exception(state.failure);
}

}  // namespace libcore
