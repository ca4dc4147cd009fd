#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "asio/any_io_executor.hpp"
#include "asio/steady_timer.hpp"
#include "io/destination.h"
#include "io/proxy_stream.h"
#include "tun/ip_packet.h"

struct tcp_pcb;
struct pbuf;
struct netif;

namespace libcore {

class LwipStack;

// One TCP connection the stack accepted from the tunnel, as a ProxyStream:
// what the application sent is read here, what is written goes back to it.
// The receive window opens only as the reader takes bytes, so a slow remote
// slows the application instead of filling memory.
class LwipTcpStream final : public ProxyStream {
 public:
  LwipTcpStream(LwipStack& stack, tcp_pcb* pcb);
  ~LwipTcpStream() override;

  asio::awaitable<std::size_t> readSome(asio::mutable_buffer buffer) override;
  asio::awaitable<void> writeAll(asio::const_buffer buffer) override;
  void shutdownSend() override;
  void close() override;

  // What arrived so far without taking it, waiting at most `wait` for a
  // first byte or for more than `have` bytes (for sniffing).
  asio::awaitable<std::span<const unsigned char>> peek(std::size_t have,
                                                       std::chrono::milliseconds wait);

  // The stack going away: the connection is reset and every wait ends.
  void abandon();

 private:
  friend class LwipStack;
  static std::int8_t onReceive(void* arg, tcp_pcb* pcb, pbuf* data, std::int8_t error);
  static std::int8_t onSent(void* arg, tcp_pcb* pcb, std::uint16_t length);
  static void onError(void* arg, std::int8_t error);
  void detach();
  void wake(asio::steady_timer& waiter);
  asio::awaitable<bool> wait(asio::steady_timer& waiter, std::chrono::milliseconds limit);

  LwipStack* _stack;
  tcp_pcb* _pcb;
  std::vector<unsigned char> _received;
  std::size_t _receivedAt = 0;
  bool _finished = false;  // the application sent FIN
  bool _failed = false;    // reset, aborted or closed here
  asio::steady_timer _readable;
  asio::steady_timer _writable;
};

// lwIP's TCP on the engine's event loop: packets of the tunnel go in,
// packets to the tunnel come out through `output`, and every connection an
// application opens arrives at `accept` with the address it was meant for.
//
// lwIP accepts only segments for its own address, and a tunnel's packets are
// for every address on the Internet. Before each packet goes in, the stack's
// one interface takes the packet's destination as its address (written into
// the interface directly: the setter would abort the connections of the
// address before). A connection then carries its destination as its local
// address, and its replies leave with it as their source. Listeners are
// made per destination port on first sight of a SYN.
//
// lwIP keeps global state: one stack per process at a time. Everything runs
// on the executor's single thread, timers included (sys_check_timeouts);
// lwIP's own thread is never started.
class LwipStack {
 public:
  using Output = std::function<void(std::span<const unsigned char> packet)>;
  using Accept = std::function<void(std::unique_ptr<LwipTcpStream> stream, Destination destination,
                                    std::string source)>;

  // Throws std::runtime_error when another stack is running.
  LwipStack(asio::any_io_executor executor, int mtu, Output output, Accept accept);
  ~LwipStack();
  LwipStack(const LwipStack&) = delete;
  LwipStack& operator=(const LwipStack&) = delete;

  // A TCP packet of the tunnel (parsed); the stack takes a copy.
  void input(std::span<const unsigned char> bytes, const Ipv4Packet& packet);

  // Runs lwIP's timers until the stack closes.
  void startTimers();
  // Resets every connection and stops the timers; the stack is inert after.
  void close();

  const asio::any_io_executor& executor() const { return _executor; }
  std::size_t connections() const { return _streams.size(); }

 private:
  friend class LwipTcpStream;
  static std::int8_t onAccept(void* arg, tcp_pcb* pcb, std::int8_t error);
  void send(pbuf* packet);
  bool listen(std::uint16_t port);

  asio::any_io_executor _executor;
  Output _output;
  Accept _accept;
  std::unique_ptr<netif> _netif;
  std::map<std::uint16_t, tcp_pcb*> _listeners;
  std::set<LwipTcpStream*> _streams;
  std::shared_ptr<bool> _open;
  std::vector<unsigned char> _scratch;
};

}  // namespace libcore
