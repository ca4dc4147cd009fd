/*
 * Ends the tunnel's TCP connections inside the process by running lwIP on the caller's executor.
 * Packets enter through input(); lwIP then calls back onAccept, onReceive, onSent or onError, and
 * its replies leave through send(). Streams bridge callbacks to coroutines: a callback changes the
 * stream's state and cancels a timer, and the coroutine waiting on it looks at the state again. No
 * locks guard this, so calls have to stay on the executor's single thread. Stack and streams hold
 * plain pointers to each other, which the stream's destructor or the stack's close() cuts.
 */
#include "tun/lwip_stack.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>

extern "C" {
#include "lwip/init.h"
#include "lwip/ip4.h"
#include "lwip/ip4_frag.h"
#include "lwip/netif.h"
#include "lwip/pbuf.h"
#include "lwip/priv/tcp_priv.h"
#include "lwip/tcp.h"
#include "lwip/timeouts.h"
}

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/redirect_error.hpp"
#include "asio/use_awaitable.hpp"
#include "box_logger.h"

namespace libcore {
namespace {

std::atomic<bool> running{false};

void initialiseOnce() {
  static std::once_flag once;
  std::call_once(once, [] { lwip_init(); });
}

ip4_addr_t hostOrder(std::uint32_t address) {
  ip4_addr_t result;
  ip4_addr_set_u32(&result, lwip_htonl(address));
  return result;
}

std::string endpointText(const ip_addr_t& address, std::uint16_t port) {
  return ipv4Text(lwip_ntohl(ip4_addr_get_u32(ip_2_ip4(&address)))) + ":" + std::to_string(port);
}

}  // namespace

// ---- LwipTcpStream ----

LwipTcpStream::LwipTcpStream(LwipStack& stack, tcp_pcb* pcb)
    : _stack(&stack), _pcb(pcb), _readable(stack.executor()), _writable(stack.executor()) {
  _stack->_streams.insert(this);
  tcp_arg(_pcb, this);
  tcp_recv(_pcb, [](void* arg, tcp_pcb* pcb, pbuf* data, err_t error) -> err_t {
    return onReceive(arg, pcb, data, error);
  });
  tcp_sent(_pcb, [](void* arg, tcp_pcb* pcb, u16_t length) -> err_t { return onSent(arg, pcb, length); });
  tcp_err(_pcb, [](void* arg, err_t error) { onError(arg, error); });
}

LwipTcpStream::~LwipTcpStream() {
  close();
  // _stack is null once abandon() ran, so a stream may outlive its stack.
  if (_stack) _stack->_streams.erase(this);
}

// Returning ERR_OK takes over the buffer, so it is freed here. A null `data` is the application's
// FIN. The window opens in readSome(), not here, which is what holds a fast sender back.
std::int8_t LwipTcpStream::onReceive(void* arg, tcp_pcb*, pbuf* data, std::int8_t) {
  auto* self = static_cast<LwipTcpStream*>(arg);
  if (!self) {
    if (data) pbuf_free(data);
    return ERR_OK;
  }
  if (!data) {
    self->_finished = true;
  } else {
    // Drop what was read before appending, once it is most of the buffer:
    // unread bytes stay bounded by the window, the read ones by this.
    if (self->_receivedAt > 0 && self->_receivedAt * 2 >= self->_received.size()) {
      // With 6000 of 10000 bytes read, those 6000 are dropped and 4000 move to the front.
      self->_received.erase(self->_received.begin(),
                            self->_received.begin() + static_cast<std::ptrdiff_t>(self->_receivedAt));
      self->_receivedAt = 0;
    }
    const std::size_t at = self->_received.size();
    self->_received.resize(at + data->tot_len);
    pbuf_copy_partial(data, self->_received.data() + at, data->tot_len, 0);
    pbuf_free(data);
  }
  self->wake(self->_readable);
  return ERR_OK;
}

std::int8_t LwipTcpStream::onSent(void* arg, tcp_pcb*, std::uint16_t) {
  if (auto* self = static_cast<LwipTcpStream*>(arg)) self->wake(self->_writable);
  return ERR_OK;
}

void LwipTcpStream::onError(void* arg, std::int8_t) {
  // lwIP has freed the connection already.
  auto* self = static_cast<LwipTcpStream*>(arg);
  if (!self) return;
  self->_pcb = nullptr;
  self->_failed = true;
  self->wake(self->_readable);
  self->wake(self->_writable);
}

// Cancelling is the signal. It is not remembered when nobody waits, so callers of wait() test
// their condition first and again afterwards.
void LwipTcpStream::wake(asio::steady_timer& waiter) { waiter.cancel(); }

asio::awaitable<bool> LwipTcpStream::wait(asio::steady_timer& waiter, std::chrono::milliseconds limit) {
  // This also cancels a wait already pending on the timer, so there can be one reader and one
  // writer at a time.
  waiter.expires_after(limit);
  std::error_code error;
  co_await waiter.async_wait(asio::redirect_error(asio::use_awaitable, error));
  co_return error == asio::error::operation_aborted;  // woken, not timed out
}

asio::awaitable<std::size_t> LwipTcpStream::readSome(asio::mutable_buffer buffer) {
  while (_receivedAt == _received.size() && !_finished && !_failed) {
    co_await wait(_readable, std::chrono::hours(24));
  }
  if (_receivedAt < _received.size()) {
    const std::size_t count = std::min(buffer.size(), _received.size() - _receivedAt);
    std::memcpy(buffer.data(), _received.data() + _receivedAt, count);
    _receivedAt += count;
    // The window opens by what the reader took.
    for (std::size_t left = count; _pcb && left > 0;) {
      // tcp_recved() takes 16 bits: 70000 bytes go as 65535 and 4465.
      const auto step = static_cast<u16_t>(std::min<std::size_t>(left, 0xffff));
      tcp_recved(_pcb, step);
      left -= step;
    }
    co_return count;
  }
  // Buffered bytes are delivered before a failure shows, and once the FIN was seen, a later
  // failure still reads as a plain end.
  if (_failed && !_finished) throw std::system_error(asio::error::connection_reset);
  co_return 0;
}

// The deadline is fixed at the start, so data trickling in cannot stretch it: with a limit of 300
// ms, a wake after 200 leaves 100. The span points into the receive buffer and holds only until
// the stream next receives or is destroyed.
asio::awaitable<std::span<const unsigned char>> LwipTcpStream::peek(std::size_t have,
                                                                    std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (_received.size() - _receivedAt <= have && !_finished && !_failed) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !co_await wait(_readable, left)) break;
  }
  co_return std::span<const unsigned char>(_received.data() + _receivedAt, _received.size() - _receivedAt);
}

// Returns once lwIP has queued everything, not once it is acknowledged. The loop tests the
// connection after each wait because onError may have run meanwhile.
asio::awaitable<void> LwipTcpStream::writeAll(asio::const_buffer buffer) {
  const auto* data = static_cast<const unsigned char*>(buffer.data());
  std::size_t left = buffer.size();
  while (left > 0) {
    if (!_pcb || _failed) throw std::system_error(asio::error::connection_reset);
    const std::size_t room = std::min<std::size_t>(tcp_sndbuf(_pcb), 0xffff);
    if (room == 0 || tcp_sndqueuelen(_pcb) >= TCP_SND_QUEUELEN) {
      // Push out what is queued before waiting: acknowledged data is what makes room and brings
      // onSent.
      tcp_output(_pcb);
      co_await wait(_writable, std::chrono::hours(24));
      continue;
    }
    const std::size_t count = std::min(room, left);
    // lwIP copies the bytes, so the caller's buffer is free afterwards. With room for 8192 and
    // 10000 left, 8192 go marked MORE, then, given room, 1808 without it.
    const err_t error = tcp_write(_pcb, data, static_cast<u16_t>(count),
                                  TCP_WRITE_FLAG_COPY | (count < left ? TCP_WRITE_FLAG_MORE : 0));
    if (error == ERR_MEM) {
      tcp_output(_pcb);
      co_await wait(_writable, std::chrono::hours(24));
      continue;
    }
    if (error != ERR_OK) throw std::system_error(asio::error::connection_reset);
    data += count;
    left -= count;
  }
  if (_pcb) tcp_output(_pcb);
}

void LwipTcpStream::shutdownSend() {
  if (_pcb) tcp_shutdown(_pcb, 0, 1);
}

// Needs a live _pcb. lwIP may keep the connection for a while after tcp_close(), and must not call
// into a stream that is gone by then.
void LwipTcpStream::detach() {
  tcp_arg(_pcb, nullptr);
  tcp_recv(_pcb, nullptr);
  tcp_sent(_pcb, nullptr);
  tcp_err(_pcb, nullptr);
}

void LwipTcpStream::close() {
  if (_pcb) {
    detach();
    // Unread data makes lwIP answer with a reset, as a closing socket would.
    if (tcp_close(_pcb) != ERR_OK) tcp_abort(_pcb);
    _pcb = nullptr;
  }
  _failed = true;
  wake(_readable);
  wake(_writable);
}

void LwipTcpStream::abandon() {
  if (_pcb) {
    detach();
    tcp_abort(_pcb);
    _pcb = nullptr;
  }
  _failed = true;
  _stack = nullptr;
  wake(_readable);
  wake(_writable);
}

// ---- LwipStack ----

LwipStack::LwipStack(asio::any_io_executor executor, int mtu, Output output, Accept accept)
    : _executor(std::move(executor)),
      _output(std::move(output)),
      _accept(std::move(accept)),
      _netif(std::make_unique<netif>()),
      _open(std::make_shared<bool>(true)) {
  // Claimed before any lwIP call. When this throws, the destructor does not run, so the flag of
  // the running stack stays set.
  if (running.exchange(true)) throw std::runtime_error("a tunnel is already running");
  initialiseOnce();
  std::memset(_netif.get(), 0, sizeof(netif));
  const ip4_addr_t any = hostOrder(0);
  // A mask of all ones matches just the interface's own address; replies to other addresses leave
  // because this interface is also the default one.
  const ip4_addr_t mask = hostOrder(0xffffffff);
  netif_add(_netif.get(), &any, &mask, &any, this,
            [](netif* interface) -> err_t {
              interface->name[0] = 't';
              interface->name[1] = 'n';
              interface->output = [](netif* self, pbuf* packet, const ip4_addr_t*) -> err_t {
                static_cast<LwipStack*>(self->state)->send(packet);
                return ERR_OK;
              };
              return ERR_OK;
            },
            ip4_input);
  _netif->mtu = static_cast<u16_t>(std::clamp(mtu, 576, 0xffff));
  netif_set_default(_netif.get());
  netif_set_link_up(_netif.get());
  netif_set_up(_netif.get());
}

LwipStack::~LwipStack() {
  close();
  netif_remove(_netif.get());
  running = false;
}

void LwipStack::send(pbuf* packet) {
  if (!*_open) return;
  if (packet->next == nullptr) {
    // The span is lent for the call only: it points into lwIP's buffer or, below, into _scratch,
    // which later packets reuse.
    _output({static_cast<const unsigned char*>(packet->payload), packet->len});
    return;
  }
  _scratch.resize(packet->tot_len);
  pbuf_copy_partial(packet, _scratch.data(), packet->tot_len, 0);
  _output(_scratch);
}

bool LwipStack::listen(std::uint16_t port) {
  if (_listeners.contains(port)) return true;
  tcp_pcb* pcb = tcp_new_ip_type(IPADDR_TYPE_V4);
  if (!pcb) return false;
  if (tcp_bind(pcb, IP4_ADDR_ANY, port) != ERR_OK) {
    tcp_abort(pcb);
    return false;
  }
  // On success lwIP has replaced pcb with a smaller listener and freed it; on failure pcb is still
  // ours to abort.
  tcp_pcb* listener = tcp_listen_with_backlog(pcb, TCP_DEFAULT_LISTEN_BACKLOG);
  if (!listener) {
    tcp_abort(pcb);
    return false;
  }
  tcp_arg(listener, this);
  tcp_accept(listener, [](void* arg, tcp_pcb* pcb, err_t error) -> err_t { return onAccept(arg, pcb, error); });
  _listeners.emplace(port, listener);
  return true;
}

std::int8_t LwipStack::onAccept(void* arg, tcp_pcb* pcb, std::int8_t error) {
  auto* self = static_cast<LwipStack*>(arg);
  if (error != ERR_OK || !pcb) return ERR_VAL;
  tcp_nagle_disable(pcb);
  const Destination destination{endpointText(pcb->local_ip, pcb->local_port).substr(
                                    0, endpointText(pcb->local_ip, pcb->local_port).rfind(':')),
                                pcb->local_port};
  const std::string source = endpointText(pcb->remote_ip, pcb->remote_port);
  auto stream = std::make_unique<LwipTcpStream>(*self, pcb);
  self->_accept(std::move(stream), destination, source);
  return ERR_OK;
}

void LwipStack::input(std::span<const unsigned char> bytes, const Ipv4Packet& packet) {
  if (!*_open) return;
  // The listener has to exist before the SYN goes in, or lwIP would answer it with a reset.
  if (packet.tcpSyn && !listen(packet.destinationPort)) {
    logWarn("tun: cannot accept connections to port " + std::to_string(packet.destinationPort));
    return;
  }
  pbuf* buffer = pbuf_alloc(PBUF_RAW, static_cast<u16_t>(packet.totalSize), PBUF_RAM);
  if (!buffer) return;
  pbuf_take(buffer, bytes.data(), static_cast<u16_t>(packet.totalSize));
  // The interface answers for the packet's destination (see the class).
  ip_addr_copy_from_ip4(_netif->ip_addr, hostOrder(packet.destination));
  _netif->input(buffer, _netif.get());
}

// The coroutine holds a copy of _open and the executor, not `this`, so it may wake once more after
// the stack is gone and then ends.
void LwipStack::startTimers() {
  asio::co_spawn(
      _executor,
      [open = _open, executor = _executor]() -> asio::awaitable<void> {
        asio::steady_timer timer(executor);
        while (*open) {
          sys_check_timeouts();
          const u32_t sleep = sys_timeouts_sleeptime();
          // 0 becomes 1 ms so that the loop yields; a very long sleep becomes 250 ms, which bounds
          // how late a timer armed in the meantime is noticed.
          timer.expires_after(std::chrono::milliseconds(std::clamp<u32_t>(sleep, 1, 250)));
          std::error_code ignored;
          co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
        }
      },
      asio::detached);
}

// _open falls last, because send() drops packets once it is false and the resets made here still
// have to go out.
void LwipStack::close() {
  if (!*_open) return;
  // Connections first (they reset their applications), then listeners, then
  // whatever lwIP still holds (closing, TIME-WAIT), so that nothing of this
  // tunnel lingers into the next one.
  for (LwipTcpStream* stream : std::set<LwipTcpStream*>(_streams)) stream->abandon();
  // Abandoned streams no longer erase themselves, so the set is emptied here.
  _streams.clear();
  for (auto& [port, listener] : _listeners) tcp_close(listener);
  _listeners.clear();
  while (tcp_active_pcbs) tcp_abort(tcp_active_pcbs);
  while (tcp_tw_pcbs) tcp_abort(tcp_tw_pcbs);
  *_open = false;
}

}  // namespace libcore
