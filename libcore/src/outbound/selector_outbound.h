#pragma once

#include <atomic>

#include "outbound/outbound.h"

namespace libcore {

// A group whose traffic goes to one chosen member: the document's default, or
// the first member.
class SelectorOutbound final : public Outbound {
 public:
  explicit SelectorOutbound(std::string tag) : Outbound(std::move(tag), "selector") {}

  void setMembers(std::vector<Outbound*> members, Outbound* selected);

  asio::awaitable<std::unique_ptr<ProxyStream>> connect(const Destination& destination) override;
  asio::awaitable<std::unique_ptr<PacketChannel>> openPacketChannel() override;
  bool isGroup() const override { return true; }
  Outbound* selected() const override { return _selected.load(); }
  std::vector<Outbound*> members() const override { return _members; }
  // Chooses a member by tag; false when no member has it.
  bool select(const std::string& tag);

 private:
  std::vector<Outbound*> _members;
  std::atomic<Outbound*> _selected{nullptr};
};

}  // namespace libcore
