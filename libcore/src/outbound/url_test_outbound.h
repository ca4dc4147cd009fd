#pragma once

#include <mutex>

#include "groups/delay_store.h"
#include "outbound/outbound.h"

namespace libcore {

// A group that sends traffic to the member with the lowest measured delay.
// Until anything was measured it uses the first member. A new best member
// replaces the current one only when it is faster by more than the tolerance
// or the current one failed its last test; failed members are never chosen.
class UrlTestOutbound final : public Outbound {
 public:
  UrlTestOutbound(std::string tag, const DelayStore& delays, int toleranceMs)
      : Outbound(std::move(tag), "urltest"), _delays(delays), _tolerance(toleranceMs) {}

  void setMembers(std::vector<Outbound*> members);

  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override;
  asio::awaitable<std::unique_ptr<PacketChannel>> openPacketChannel() override;
  bool isGroup() const override { return true; }
  Outbound* selected() const override;
  std::vector<Outbound*> members() const override { return _members; }

  // Re-evaluates the choice after new measurements.
  void update();

 private:
  int memberDelay(Outbound* member) const;

  const DelayStore& _delays;
  const int _tolerance;
  std::vector<Outbound*> _members;
  mutable std::mutex _mutex;
  Outbound* _current = nullptr;
};

}  // namespace libcore
