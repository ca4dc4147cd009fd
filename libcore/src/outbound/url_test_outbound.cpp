/*
 * Picks one member of the group by measured delay and passes new connections and packet channels
 * to it. setMembers() starts with the first member; update() later compares the delays and may
 * change _current, which connect() and openPacketChannel() copy under _mutex once per call. A
 * change therefore does not move a connection already being opened.
 */
#include "outbound/url_test_outbound.h"

namespace libcore {

void UrlTestOutbound::setMembers(std::vector<Outbound*> members) {
  _members = std::move(members);
  std::lock_guard lock(_mutex);
  _current = _members.empty() ? nullptr : _members.front();
}

int UrlTestOutbound::memberDelay(Outbound* member) const {
  Outbound* leaf = member->resolve();
  return leaf ? _delays.delay(leaf->tag()) : 0;
}

void UrlTestOutbound::update() {
  Outbound* best = nullptr;
  int bestDelay = 0;
  for (Outbound* member : _members) {
    const int delay = memberDelay(member);
    if (delay > 0 && delay < kFailedDelay && (!best || delay < bestDelay)) {
      best = member;
      bestDelay = delay;
    }
  }
  std::lock_guard lock(_mutex);
  if (!best) return;
  const int currentDelay = _current ? memberDelay(_current) : 0;
  // With a tolerance of 50 ms and a best delay of 100 ms, a current member at 150 ms stays and one
  // at 151 ms is replaced.
  if (currentDelay > 0 && currentDelay < kFailedDelay && currentDelay <= bestDelay + _tolerance) {
    return;
  }
  _current = best;
}

Outbound* UrlTestOutbound::selected() const {
  std::lock_guard lock(_mutex);
  return _current;
}

asio::awaitable<std::unique_ptr<ProxyStream>> UrlTestOutbound::connect(
    const Destination& destination) {
  Outbound* member = selected();
  if (!member) throw ConnectError(ConnectFailure::General, "group " + tag() + " has no member");
  co_return co_await member->connect(destination);
}

asio::awaitable<std::unique_ptr<PacketChannel>> UrlTestOutbound::openPacketChannel() {
  Outbound* member = selected();
  if (!member) throw ConnectError(ConnectFailure::General, "group " + tag() + " has no member");
  co_return co_await member->openPacketChannel();
}

}  // namespace libcore
