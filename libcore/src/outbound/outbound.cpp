/*
 * Shared behaviour of outbounds: report names for types, a UDP refusal for those that don't
 * override it, and the walk from a group down to its current choice.
 */
#include "outbound/outbound.h"

#include <map>

namespace libcore {

std::string Outbound::displayType() const {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"direct", "Direct"},   {"block", "Block"},       {"dns", "DNS"},
      {"selector", "Selector"}, {"urltest", "URLTest"}, {"shadowsocks", "Shadowsocks"},
      {"trojan", "Trojan"},   {"socks", "SOCKS"},       {"http", "HTTP"}};
  const auto it = names.find(_type);
  return it == names.end() ? _type : it->second;
}

asio::awaitable<std::unique_ptr<PacketChannel>> Outbound::openPacketChannel() {
  throw ConnectError(ConnectFailure::Unsupported,
                     "outbound " + _tag + " (" + _type + ") does not carry UDP");
  // Never reached, but co_return makes this a coroutine, so the error surfaces when the caller
  // awaits.
  co_return nullptr;
}

Outbound* Outbound::resolve() {
  Outbound* current = this;
  // Groups may nest; a bounded walk keeps a malformed cycle harmless.
  for (int depth = 0; depth < 16 && current && current->isGroup(); ++depth) {
    current = current->selected();
  }
  // Null if a group on the way has nothing selected.
  return current;
}

}  // namespace libcore
