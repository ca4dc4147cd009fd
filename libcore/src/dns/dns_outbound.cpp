/*
 * Resolves DNS questions with the operating system's resolver and returns the results in DNS wire
 * format. Bytes written to a stream are cut into messages, a datagram is taken as one message, and
 * both go through answerDnsQuery, which parses, looks up and builds the reply. Replies wait in a
 * queue until the reading side takes them. A timer that does not expire serves as the wake-up
 * signal: the state is changed first, then the timer is cancelled, and the reader checks the state
 * again on waking.
 */
#include "dns/dns_outbound.h"

#include <algorithm>
#include <deque>

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/ip/tcp.hpp"
#include "asio/redirect_error.hpp"
#include "asio/steady_timer.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "box_logger.h"

namespace libcore {
namespace {

// The system resolver tells no record lifetimes; answers are kept briefly.
constexpr std::uint32_t kAnswerTtl = 60;
// Queries of one datagram channel being looked up at once; more are dropped
// (the client retries).
constexpr int kMaxLookupsPerChannel = 64;

enum class Family { V4, V6, Any };

// On failure error is set and addresses stays empty; the error is kept so that the caller can tell
// an unknown name from a resolver fault.
struct Lookup {
  std::error_code error;
  std::vector<asio::ip::address> addresses;
};

// getaddrinfo through asio's resolver, which runs it on a thread of its own.
asio::awaitable<Lookup> lookup(const std::string& name, Family family) {
  auto executor = co_await asio::this_coro::executor;
  asio::ip::tcp::resolver resolver(executor);
  Lookup result;
  asio::ip::tcp::resolver::results_type found;
  const auto flags = asio::ip::resolver_base::numeric_service;
  // With redirect_error a failed lookup fills result.error instead of throwing, and the loop below
  // then has nothing to add.
  auto token = asio::redirect_error(asio::use_awaitable, result.error);
  if (family == Family::V4) {
    found = co_await resolver.async_resolve(asio::ip::tcp::v4(), name, "0", flags, token);
  } else if (family == Family::V6) {
    found = co_await resolver.async_resolve(asio::ip::tcp::v6(), name, "0", flags, token);
  } else {
    found = co_await resolver.async_resolve(name, "0", flags, token);
  }
  for (const auto& entry : found) {
    const auto address = entry.endpoint().address();
    // An AAAA record must not carry an IPv4 address in IPv6 form; with such entries skipped the
    // list may end up empty and lead to the second lookup in answerDnsQuery.
    if (family == Family::V6 && address.is_v6() && address.to_v6().is_v4_mapped()) continue;
    if (std::find(result.addresses.begin(), result.addresses.end(), address) ==
        result.addresses.end()) {
      result.addresses.push_back(address);
    }
  }
  co_return result;
}

// Network byte order, high byte first: 0x01 0x2c gives 1 * 256 + 44 = 300. The caller makes sure
// that two bytes are there.
std::uint16_t read16(const unsigned char* data) {
  return static_cast<std::uint16_t>((data[0] << 8) | data[1]);
}

// DNS over TCP: queries arrive through writeAll, answers leave through
// readSome. Both run on the engine's one thread, so the state needs no lock.
class DnsStream final : public ProxyStream {
 public:
  explicit DnsStream(asio::any_io_executor executor)
      : _signal(executor, asio::steady_timer::time_point::max()) {}

  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) override {
    for (;;) {
      if (_closed) throw std::system_error(asio::error::operation_aborted);
      if (!_out.empty()) {
        const std::size_t count = std::min(buffer.size(), _out.size());
        std::copy_n(_out.begin(), count, static_cast<unsigned char*>(buffer.data()));
        _out.erase(_out.begin(), _out.begin() + static_cast<std::ptrdiff_t>(count));
        co_return count;
      }
      // Tested after _out, so that answers already queued still go out before the 0 that marks the
      // end.
      if (_inputEnded) co_return 0;
      std::error_code ignored;
      // A cancel with no wait pending is not remembered, which is why the state is tested before
      // each wait.
      co_await _signal.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  }

  asio::awaitable<void> writeAll(asio::const_buffer buffer) override {
    const auto* data = static_cast<const unsigned char*>(buffer.data());
    _in.insert(_in.end(), data, data + buffer.size());
    // A write may hold part of a message or several. With a length of 29 the loop needs 31 bytes;
    // a remainder stays in _in for the next call.
    while (_in.size() >= 2) {
      const std::size_t size = read16(_in.data());
      if (size == 0) throw std::runtime_error("DNS over TCP: empty message");
      if (_in.size() < 2 + size) break;
      std::vector<unsigned char> message(_in.begin() + 2, _in.begin() + 2 + static_cast<std::ptrdiff_t>(size));
      _in.erase(_in.begin(), _in.begin() + 2 + static_cast<std::ptrdiff_t>(size));
      const auto answer = co_await answerDnsQuery(std::move(message));
      if (_closed) throw std::system_error(asio::error::operation_aborted);
      if (answer.empty()) throw std::runtime_error("DNS over TCP: not a query");
      _out.push_back(static_cast<unsigned char>(answer.size() >> 8));
      _out.push_back(static_cast<unsigned char>(answer.size() & 0xff));
      _out.insert(_out.end(), answer.begin(), answer.end());
      _signal.cancel();
    }
  }

  // To be called after the last writeAll has completed: readSome reports the end as soon as _out
  // is empty, even if a lookup is still running.
  void shutdownSend() override {
    _inputEnded = true;
    _signal.cancel();
  }

  void close() override {
    _closed = true;
    _signal.cancel();
  }

 private:
  asio::steady_timer _signal;  // cancelled whenever there is news for readSome
  std::vector<unsigned char> _in;
  std::deque<unsigned char> _out;
  bool _inputEnded = false;
  bool _closed = false;
};

// Datagrams: each query is looked up on its own, the answers come back from
// receive() in the order they are ready, from the address the query went to.
class DnsPacketChannel final : public PacketChannel {
 public:
  explicit DnsPacketChannel(asio::any_io_executor executor)
      : _state(std::make_shared<State>(executor)) {}

  asio::awaitable<void> sendTo(const Destination& to, asio::const_buffer payload) override {
    // With 64 lookups running, the next query gets no answer; nor does one sent after close.
    if (_state->closed || _state->lookups >= kMaxLookupsPerChannel) co_return;
    const auto* data = static_cast<const unsigned char*>(payload.data());
    // The payload belongs to the caller and the lookup outlives this call, so it works on a copy.
    std::vector<unsigned char> message(data, data + payload.size());
    ++_state->lookups;
    auto executor = co_await asio::this_coro::executor;
    auto state = _state;
    asio::co_spawn(
        executor,
        [state, to, message = std::move(message)]() mutable -> asio::awaitable<void> {
          std::vector<unsigned char> answer;
          try {
            answer = co_await answerDnsQuery(std::move(message));
          } catch (const std::exception& error) {
            logWarn(std::string("outbound/dns: lookup failed: ") + error.what());
          }
          // Reached after success and failure alike; otherwise failed lookups would use up the
          // limit for good.
          --state->lookups;
          if (state->closed || answer.empty()) co_return;
          state->ready.push_back(Packet{to, std::move(answer)});
          state->signal.cancel();
        },
        asio::detached);
  }

  asio::awaitable<Packet> receive() override {
    auto state = _state;
    for (;;) {
      if (state->closed) throw std::system_error(asio::error::operation_aborted);
      if (!state->ready.empty()) {
        Packet packet = std::move(state->ready.front());
        state->ready.pop_front();
        co_return packet;
      }
      std::error_code ignored;
      co_await state->signal.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  }

  void close() override {
    _state->closed = true;
    _state->ready.clear();
    _state->signal.cancel();
  }

 private:
  struct State {
    explicit State(asio::any_io_executor executor)
        : signal(executor, asio::steady_timer::time_point::max()) {}
    asio::steady_timer signal;
    std::deque<Packet> ready;
    int lookups = 0;
    bool closed = false;
  };
  // Shared with the running lookups and a waiting receive, so that the state outlives a channel
  // destroyed before they finish.
  std::shared_ptr<State> _state;
};

}  // namespace

asio::awaitable<std::vector<unsigned char>> answerDnsQuery(std::vector<unsigned char> message) {
  const auto query = DnsQuery::parse(message.data(), message.size());
  if (!query) co_return std::vector<unsigned char>();
  if (query->refusal) co_return buildDnsResponse(*query, *query->refusal, {}, 0);
  if (query->type != kDnsTypeA && query->type != kDnsTypeAaaa) {
    // The system resolver knows addresses only.
    co_return buildDnsResponse(*query, DnsRcode::NoError, {}, kAnswerTtl);
  }
  // The root and names with other than plain labels are answered as unknown without asking the
  // resolver.
  if (!query->plainName || query->name.empty()) {
    co_return buildDnsResponse(*query, DnsRcode::NxDomain, {}, kAnswerTtl);
  }
  const Lookup found = co_await lookup(query->name, query->type == kDnsTypeA ? Family::V4 : Family::V6);
  DnsRcode rcode = DnsRcode::NoError;
  if (found.addresses.empty()) {
    // No address of this family: the name may still exist with the other
    // one, and then the answer is empty rather than "no such name".
    const Lookup any = co_await lookup(query->name, Family::Any);
    // Take a name with IPv4 addresses alone, asked for AAAA: the first lookup finds none, this one
    // does, and the reply is NoError with no records. If both are empty, host_not_found gives
    // NxDomain and anything else ServFail.
    if (any.addresses.empty()) {
      rcode = any.error == asio::error::host_not_found ? DnsRcode::NxDomain : DnsRcode::ServFail;
    }
  }
  if (BoxLogger::instance().enabled(LogLevel::Debug)) {
    logDebug("outbound/dns: " + query->name + (query->type == kDnsTypeA ? " A" : " AAAA") +
             ": " + std::to_string(found.addresses.size()) + " address(es), rcode " +
             std::to_string(static_cast<int>(rcode)));
  }
  co_return buildDnsResponse(*query, rcode, found.addresses, kAnswerTtl);
}

// The destination is ignored: whatever server the client meant to reach, the answers come from
// here.
asio::awaitable<std::unique_ptr<ProxyStream>> DnsOutbound::connect(const Destination&) {
  auto executor = co_await asio::this_coro::executor;
  co_return std::make_unique<DnsStream>(executor);
}

asio::awaitable<std::unique_ptr<PacketChannel>> DnsOutbound::openPacketChannel() {
  auto executor = co_await asio::this_coro::executor;
  co_return std::make_unique<DnsPacketChannel>(executor);
}

}  // namespace libcore
