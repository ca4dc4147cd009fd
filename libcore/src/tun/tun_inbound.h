#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "asio/io_context.hpp"
#include "config/json_checker.h"
#include "inbound/inbound_context.h"
#include "tun/tun_device.h"

namespace libcore {

class LwipStack;
class LwipTcpStream;
struct UdpSession;

// What the document's "tun" inbound and the option record ask of it.
struct TunSettings {
  std::string tag = "tun-in";
  std::uint32_t address = 0;  // the system's address on the device (host order)
  int prefix = 30;
  int mtu = 9000;
  bool autoRoute = true;
  bool strictRoute = false;
  bool sniff = false;
  bool sniffOverrideDestination = false;
  // Where the tunnel's DNS queries go, around the tunnel; nullopt: the
  // core's own resolver answers them.
  std::optional<std::uint32_t> dnsServer;
  std::chrono::seconds udpTimeout{60};
  std::chrono::milliseconds sniffWait{300};

  // Reads the inbound object of the document; throws std::runtime_error.
  static TunSettings fromInbound(const Json& inbound);
};

// The tunnel inbound: IPv4 packets from the device go through the router as
// the mixed inbound's connections do. TCP runs through lwIP (LwipStack);
// UDP is read and answered here: one session per application socket
// (endpoint-independent: one socket may talk to many destinations), with a
// channel per outbound, closed after udpTimeout without traffic either way.
// Queries to port 53 are answered by the core's DNS. Other protocols and
// IPv6 are dropped.
class TunInbound {
 public:
  TunInbound(asio::io_context& io, std::shared_ptr<InboundContext> context,
             std::unique_ptr<TunDevice> device, TunSettings settings);
  ~TunInbound();

  void start();
  // Before the event loop is destroyed: the device leaves the loop, every
  // connection and session ends.
  void stop();

  const TunSettings& settings() const { return _settings; }

 private:
  void onPacket(std::span<const unsigned char> bytes);
  void onUdp(std::span<const unsigned char> bytes, const struct Ipv4Packet& packet);
  asio::awaitable<void> serveTcp(std::unique_ptr<LwipTcpStream> stream, Destination destination,
                                 std::string source);
  asio::awaitable<void> serveDns(std::uint32_t client, std::uint16_t clientPort, std::uint32_t server,
                                 std::vector<unsigned char> query);
  asio::awaitable<void> serveUdp(std::shared_ptr<UdpSession> session);

  asio::io_context& _io;
  std::shared_ptr<InboundContext> _context;
  std::unique_ptr<TunDevice> _device;
  TunSettings _settings;
  std::unique_ptr<LwipStack> _stack;
  std::map<std::uint64_t, std::shared_ptr<UdpSession>> _sessions;
  std::shared_ptr<bool> _running;
};

}  // namespace libcore
