#pragma once

#include "outbound/outbound.h"

namespace libcore {

// Refuses every connection; the inbound then closes it.
class BlockOutbound final : public Outbound {
 public:
  explicit BlockOutbound(std::string tag) : Outbound(std::move(tag), "block") {}
  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override;
  asio::awaitable<std::unique_ptr<PacketChannel>> openPacketChannel() override;
};

// An outbound of the document that this build cannot carry traffic through
// (protocols without an implementation here). Connections fail cleanly with
// the reason.
class UnavailableOutbound final : public Outbound {
 public:
  UnavailableOutbound(std::string tag, std::string type, std::string reason)
      : Outbound(std::move(tag), std::move(type)), _reason(std::move(reason)) {}
  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override;

 private:
  std::string _reason;
};

}  // namespace libcore
