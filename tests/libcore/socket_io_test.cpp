// SocketIo: steps that finish at once, waits when the socket is not ready,
// the end of the stream, turns for other work on the engine's thread, and the
// congestion control of loopback sockets.

#include "io/socket_io.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/io_context.hpp"
#include "asio/post.hpp"
#include "asio/write.hpp"

namespace libcore {
namespace {

struct SocketPair {
  asio::io_context io{1};
  asio::ip::tcp::socket a{io};
  asio::ip::tcp::socket b{io};

  SocketPair() {
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    a.connect(acceptor.local_endpoint());
    acceptor.accept(b);
    SocketIo::prepare(a);
    SocketIo::prepare(b);
  }
};

TEST(SocketIo, WritesMoreThanTheSocketTakesAndReadsToTheEnd) {
  SocketPair pair;
  const std::string data(8 << 20, 'q');
  std::size_t received = 0;
  bool sawOther = false;
  asio::co_spawn(pair.io, [&]() -> asio::awaitable<void> {
    SocketIo io;
    co_await io.writeAll(pair.a, asio::buffer(data));
    pair.a.shutdown(asio::ip::tcp::socket::shutdown_send);
  }, asio::detached);
  asio::co_spawn(pair.io, [&]() -> asio::awaitable<void> {
    SocketIo io;
    std::array<char, 65536> buffer;
    for (;;) {
      const std::size_t count = co_await io.readSome(pair.b, asio::buffer(buffer));
      if (count == 0) break;
      for (std::size_t i = 0; i < count; ++i) sawOther = sawOther || buffer[i] != 'q';
      received += count;
    }
  }, asio::detached);
  pair.io.run();
  EXPECT_EQ(received, data.size());
  EXPECT_FALSE(sawOther);
}

// Every read finds its bytes already there, so none has to wait; other work
// queued meanwhile still runs before the reads are over.
TEST(SocketIo, GivesOtherWorkATurnWhenNothingWaits) {
  SocketPair pair;
  asio::write(pair.a, asio::buffer(std::string(4096, 'x')));
  constexpr int kReads = 200;
  int reads = 0;
  int readsWhenOtherRan = -1;
  asio::co_spawn(pair.io, [&]() -> asio::awaitable<void> {
    SocketIo io;
    std::array<char, 16> buffer;
    for (int i = 0; i < kReads; ++i) {
      if (co_await io.readSome(pair.b, asio::buffer(buffer)) == 0) co_return;
      ++reads;
    }
  }, asio::detached);
  asio::post(pair.io, [&] { readsWhenOtherRan = reads; });
  pair.io.run();
  EXPECT_EQ(reads, kReads);
  EXPECT_GE(readsWhenOtherRan, 0);
  EXPECT_LE(readsWhenOtherRan, SocketIo::kInlineRun);
}

#if defined(__linux__)
// The mixed inbound sets these on its loopback listener and relies on the
// kernel handing them on; a misspelt algorithm would fail silently.
TEST(SocketIo, LoopbackListenerHandsItsTuningOn) {
  asio::io_context io{1};
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  SocketIo::tuneForLoopback(acceptor.native_handle());
  asio::ip::tcp::socket client(io);
  client.connect(acceptor.local_endpoint());
  asio::ip::tcp::socket accepted(io);
  acceptor.accept(accepted);
  std::array<char, 16> name{};
  socklen_t size = name.size();
  ASSERT_EQ(::getsockopt(accepted.native_handle(), IPPROTO_TCP, TCP_CONGESTION, name.data(), &size), 0);
  EXPECT_STREQ(name.data(), "reno");
  int sendBuffer = 0;
  size = sizeof sendBuffer;
  ASSERT_EQ(::getsockopt(accepted.native_handle(), SOL_SOCKET, SO_SNDBUF, &sendBuffer, &size), 0);
  // Linux reports twice the size asked for (its bookkeeping), within the
  // system's limit.
  EXPECT_GT(sendBuffer, 0);
  EXPECT_LE(sendBuffer, 2 * SocketIo::kLoopbackSendBuffer);
}
#endif

}  // namespace
}  // namespace libcore
