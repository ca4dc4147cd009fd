// dialTcp: the outcome of a connection attempt and its time limit.

#include "outbound/direct_outbound.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <sys/socket.h>

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/io_context.hpp"

namespace libcore {
namespace {

using namespace std::chrono_literals;

// Stays at its defaults, neither connected nor failed, if the attempt ends with an exception other
// than ConnectError, because detached discards it.
struct Outcome {
  bool connected = false;
  std::optional<ConnectFailure> failure;
  std::string message;
};

Outcome dial(asio::io_context& io, const Destination& destination, std::chrono::milliseconds timeout) {
  Outcome outcome;
  // Capturing by reference works because io.run() below returns only after the coroutine has
  // finished, while these locals are still alive.
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    try {
      auto socket = co_await dialTcp(destination, timeout);
      outcome.connected = socket.is_open();
    } catch (const ConnectError& error) {
      outcome.failure = error.failure();
      outcome.message = error.what();
    }
  }, asio::detached);
  io.run();
  // A context that ran out of work stays stopped, and the next dial on it would return at once
  // without connecting.
  io.restart();
  return outcome;
}

TEST(DialTcp, ConnectsOrNamesWhyNot) {
  asio::io_context io(1);
  // Port 0 lets the system pick a free port. Nothing accepts here; the kernel completes the
  // handshake from the backlog.
  asio::ip::tcp::acceptor listening(io, {asio::ip::make_address("127.0.0.1"), 0});
  const std::uint16_t open = listening.local_endpoint().port();
  std::uint16_t closed = 0;
  {
    // Borrows a port and closes its listener at the end of the block, so a connection to it is
    // refused.
    asio::ip::tcp::acceptor probe(io, {asio::ip::make_address("127.0.0.1"), 0});
    closed = probe.local_endpoint().port();
  }
  const Outcome reached = dial(io, {"127.0.0.1", open}, 5s);
  EXPECT_TRUE(reached.connected) << reached.message;
  const Outcome refused = dial(io, {"127.0.0.1", closed}, 5s);
  EXPECT_EQ(refused.failure, ConnectFailure::Refused) << refused.message;
  EXPECT_NE(refused.message.find("connect to 127.0.0.1:" + std::to_string(closed)), std::string::npos)
      << refused.message;
}

// A listener whose accept queue is full drops new handshakes, so the attempt
// hangs until the deadline ends it.
TEST(DialTcp, GivesUpAtTheDeadline) {
  asio::io_context io(1);
  asio::ip::tcp::acceptor full(io);
  const asio::ip::tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  full.open(endpoint.protocol());
  full.bind(endpoint);
  // Asks for the smallest queue, so the few connects below are enough to fill it.
  full.listen(0);
  const std::uint16_t port = full.local_endpoint().port();
  // Non-blocking connects fill the queue (asio's own connect would wait).
  std::vector<asio::ip::tcp::socket> queued;
  const asio::ip::tcp::endpoint target(asio::ip::make_address("127.0.0.1"), port);
  for (int i = 0; i < 4; ++i) {
    // The vector keeps the sockets open until the test ends; closing them early would abandon the
    // attempts that fill the queue.
    queued.emplace_back(io);
    queued.back().open(asio::ip::tcp::v4());
    queued.back().non_blocking(true);
    ::connect(queued.back().native_handle(), target.data(), static_cast<socklen_t>(target.size()));
  }
  const auto started = std::chrono::steady_clock::now();
  const Outcome outcome = dial(io, {"127.0.0.1", port}, 300ms);
  EXPECT_EQ(outcome.failure, ConnectFailure::TimedOut) << outcome.message;
  EXPECT_NE(outcome.message.find("timed out"), std::string::npos) << outcome.message;
  // Far above the 300 ms limit to tolerate a slow machine, yet it still catches an attempt that
  // ignores its deadline.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

}  // namespace
}  // namespace libcore
