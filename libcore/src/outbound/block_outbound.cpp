/*
 * Outbounds that turn connections down by throwing ConnectError once awaited, with a failure kind
 * that separates a deliberate block from a protocol that is not supported.
 */
#include "outbound/block_outbound.h"

namespace libcore {

asio::awaitable<std::unique_ptr<ProxyStream>> BlockOutbound::connect(
    const Destination& destination) {
  throw ConnectError(ConnectFailure::Blocked,
                     "connection to " + destination.toString() + " blocked by " + tag());
  // Not reached, but co_return makes this function a coroutine, so the exception appears at the
  // caller's co_await and not at the call itself.
  co_return nullptr;
}

asio::awaitable<std::unique_ptr<PacketChannel>> BlockOutbound::openPacketChannel() {
  throw ConnectError(ConnectFailure::Blocked, "UDP blocked by " + tag());
  co_return nullptr;
}

asio::awaitable<std::unique_ptr<ProxyStream>> UnavailableOutbound::connect(
    const Destination& destination) {
  throw ConnectError(ConnectFailure::Unsupported, "outbound " + tag() + " (" + type() +
                                                      ") cannot reach " + destination.toString() +
                                                      ": " + _reason);
  co_return nullptr;
}

}  // namespace libcore
