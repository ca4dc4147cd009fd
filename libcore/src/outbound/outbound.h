#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "asio/awaitable.hpp"
#include "io/destination.h"
#include "io/proxy_stream.h"

namespace libcore {

// Why a connection through an outbound failed; inbounds map it to their
// protocol's reply codes.
enum class ConnectFailure { General, Blocked, Refused, Unreachable, TimedOut, Unsupported };

class ConnectError : public std::runtime_error {
 public:
  ConnectError(ConnectFailure failure, const std::string& message)
      : std::runtime_error(message), _failure(failure) {}
  ConnectFailure failure() const { return _failure; }

 private:
  ConnectFailure _failure;
};

// Datagram traffic through an outbound (SOCKS5 UDP ASSOCIATE).
class PacketChannel {
 public:
  struct Packet {
    Destination from;
    std::vector<unsigned char> payload;
  };

  virtual ~PacketChannel() = default;
  virtual asio::awaitable<void> sendTo(const Destination& to, asio::const_buffer payload) = 0;
  virtual asio::awaitable<Packet> receive() = 0;
  virtual void close() = 0;
};

// One outbound of the configuration document. Protocol outbounds implement
// connect(); groups forward to the member they currently choose.
class Outbound {
 public:
  Outbound(std::string tag, std::string type) : _tag(std::move(tag)), _type(std::move(type)) {}
  virtual ~Outbound() = default;

  const std::string& tag() const { return _tag; }
  // The type name of the document ("direct", "selector", ...).
  const std::string& type() const { return _type; }
  // The type name used in group reports ("Direct", "URLTest", ...).
  std::string displayType() const;

  // Opens a stream to destination. Throws ConnectError.
  virtual asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) = 0;

  // Opens a datagram channel. Throws ConnectError (Unsupported by default).
  virtual asio::awaitable<std::unique_ptr<PacketChannel>> openPacketChannel();

  // Groups: the member traffic goes to now, and all members.
  virtual bool isGroup() const { return false; }
  virtual Outbound* selected() const { return nullptr; }
  virtual std::vector<Outbound*> members() const { return {}; }

  // The outbound a connection ends up on, following groups.
  Outbound* resolve();

 private:
  std::string _tag;
  std::string _type;
};

}  // namespace libcore
