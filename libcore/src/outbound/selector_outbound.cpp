/*
 * Forwards streams and UDP to the chosen member, which is held in an atomic so that select() can
 * switch it while connections are opening.
 */
#include "outbound/selector_outbound.h"

namespace libcore {

void SelectorOutbound::setMembers(std::vector<Outbound*> members, Outbound* selected) {
  // Only _selected is atomic, so the list must be set before other threads use the group.
  _members = std::move(members);
  _selected = selected ? selected : (_members.empty() ? nullptr : _members.front());
}

bool SelectorOutbound::select(const std::string& tag) {
  for (Outbound* member : _members) {
    if (member->tag() == tag) {
      _selected = member;
      return true;
    }
  }
  return false;
}

asio::awaitable<std::unique_ptr<ProxyStream>> SelectorOutbound::connect(
    const Destination& destination) {
  // Loaded once, so the null check and the call see the same member even if select() runs in
  // between.
  Outbound* member = _selected.load();
  if (!member) throw ConnectError(ConnectFailure::General, "group " + tag() + " has no member");
  co_return co_await member->connect(destination);
}

asio::awaitable<std::unique_ptr<PacketChannel>> SelectorOutbound::openPacketChannel() {
  Outbound* member = _selected.load();
  if (!member) throw ConnectError(ConnectFailure::General, "group " + tag() + " has no member");
  co_return co_await member->openPacketChannel();
}

}  // namespace libcore
