#include "io/relay.h"

#include <exception>
#include <memory>
#include <vector>

#include "asio/co_spawn.hpp"
#include "asio/redirect_error.hpp"
#include "asio/steady_timer.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "io/tcp_stream.h"

#if defined(__linux__)
#include <fcntl.h>
#include <unistd.h>
#endif

namespace libcore {
namespace {

// Both directions of one relay. The first failure is kept and ends the other
// direction by closing both streams, so that the error reported is the one
// that happened, not the cancellation it caused.
struct RelayState {
  ProxyStream& client;
  ProxyStream& remote;
  std::exception_ptr failure;
  // Directions that reached the end of their data.
  int finished = 0;

  // The end of one direction: a half close, unless the other direction has
  // ended too and both streams are about to be closed anyway.
  void finish(ProxyStream& to) {
    if (++finished < 2) to.shutdownSend();
  }

  void fail(std::exception_ptr error) {
    if (failure) return;
    failure = std::move(error);
    client.close();
    remote.close();
  }
};

// What the client sends is mostly small; answers are what is large, and a
// larger buffer there means fewer reads, seals and writes per byte.
constexpr std::size_t kUpstreamBuffer = 16 * 1024;
constexpr std::size_t kDownstreamBuffer = 32 * 1024;

asio::awaitable<void> pump(ProxyStream& from, ProxyStream& to, RelayState& state,
                           std::size_t bufferSize) {
  try {
    // Not zero-filled: only what was read is written.
    const std::unique_ptr<unsigned char[]> buffer(new unsigned char[bufferSize]);
    for (;;) {
      const std::size_t count = co_await from.readSome(asio::buffer(buffer.get(), bufferSize));
      if (count == 0) break;
      co_await to.writeAll(asio::buffer(buffer.get(), count));
    }
    state.finish(to);
  } catch (...) {
    state.fail(std::current_exception());
  }
}

#if defined(__linux__)
// A pipe between two sockets for splice(2): the bytes move inside the kernel
// and never reach our memory.
class SplicePipe {
 public:
  SplicePipe() {
    if (::pipe2(_fds, O_NONBLOCK | O_CLOEXEC) != 0) {
      throw std::system_error(errno, std::system_category(), "pipe");
    }
    // A larger pipe moves more per call; the kernel may refuse, which is fine.
    int size = ::fcntl(_fds[1], F_SETPIPE_SZ, kPipeSize);
    if (size <= 0) size = ::fcntl(_fds[1], F_GETPIPE_SZ);
    _capacity = size > 0 ? static_cast<std::size_t>(size) : 4096;
  }
  ~SplicePipe() {
    ::close(_fds[0]);
    ::close(_fds[1]);
  }
  SplicePipe(const SplicePipe&) = delete;
  SplicePipe& operator=(const SplicePipe&) = delete;

  int readEnd() const { return _fds[0]; }
  int writeEnd() const { return _fds[1]; }
  std::size_t capacity() const { return _capacity; }

 private:
  static constexpr int kPipeSize = 256 * 1024;
  int _fds[2] = {-1, -1};
  std::size_t _capacity = 0;
};

[[noreturn]] void throwErrno() {
  const int error = errno;
  throw std::system_error(error, asio::error::get_system_category());
}

asio::awaitable<void> splicePump(TcpStream& from, TcpStream& to, RelayState& state) {
  try {
    SplicePipe pipe;
    auto& in = from.socket();
    auto& out = to.socket();
    in.native_non_blocking(true);
    out.native_non_blocking(true);
    std::size_t buffered = 0;
    bool ended = false;
    for (;;) {
      if (!ended && buffered < pipe.capacity()) {
        const ssize_t count = ::splice(in.native_handle(), nullptr, pipe.writeEnd(), nullptr,
                                       pipe.capacity() - buffered, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (count > 0) {
          buffered += static_cast<std::size_t>(count);
        } else if (count == 0) {
          ended = true;
        } else if (errno != EAGAIN && errno != EINTR) {
          throwErrno();
        } else if (buffered == 0) {
          co_await in.async_wait(asio::socket_base::wait_read, asio::use_awaitable);
          continue;
        }
      }
      if (buffered > 0) {
        const ssize_t count = ::splice(pipe.readEnd(), nullptr, out.native_handle(), nullptr,
                                       buffered, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (count > 0) {
          buffered -= static_cast<std::size_t>(count);
        } else if (count < 0 && errno != EAGAIN && errno != EINTR) {
          throwErrno();
        } else if (count < 0 && errno == EAGAIN) {
          co_await out.async_wait(asio::socket_base::wait_write, asio::use_awaitable);
        }
      }
      if (ended && buffered == 0) break;
    }
    state.finish(to);
  } catch (...) {
    state.fail(std::current_exception());
  }
}
#endif

// Runs both directions of a relay to their ends: the answers' direction as a
// coroutine of its own, the client's in this one. Neither direction throws
// (failures go to the RelayState). Cheaper than the && of two spawned
// coroutines, which every connection pays for.
asio::awaitable<void> bothWays(asio::awaitable<void> upstream, asio::awaitable<void> downstream) {
  auto executor = co_await asio::this_coro::executor;
  struct Join {
    asio::steady_timer signal;
    bool done = false;
  };
  // Shared with the completion handler, which may run after this frame is
  // gone when the engine is torn down.
  const auto join = std::make_shared<Join>(Join{asio::steady_timer(executor, asio::steady_timer::time_point::max())});
  asio::co_spawn(executor, std::move(downstream), [join](std::exception_ptr) {
    join->done = true;
    join->signal.cancel();
  });
  co_await std::move(upstream);
  if (!join->done) {
    std::error_code ignored;
    co_await join->signal.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
}

}  // namespace

asio::awaitable<void> relay(ProxyStream& client, ProxyStream& remote) {
  RelayState state{client, remote, nullptr};
#if defined(__linux__)
  // Socket to socket (the direct outbound): splice, without copies.
  auto* plainClient = dynamic_cast<TcpStream*>(&client);
  auto* plainRemote = dynamic_cast<TcpStream*>(&remote);
  if (plainClient && plainRemote) {
    // Bytes the session read past its request go first.
    if (const auto rest = plainClient->takeUnread(); !rest.empty()) {
      co_await plainRemote->writeAll(asio::buffer(rest));
    }
    co_await bothWays(splicePump(*plainClient, *plainRemote, state),
                      splicePump(*plainRemote, *plainClient, state));
    if (state.failure) std::rethrow_exception(state.failure);
    co_return;
  }
#endif
  co_await bothWays(pump(client, remote, state, kUpstreamBuffer),
                    pump(remote, client, state, kDownstreamBuffer));
  if (state.failure) std::rethrow_exception(state.failure);
}

}  // namespace libcore
