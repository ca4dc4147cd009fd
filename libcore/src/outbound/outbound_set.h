#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "groups/delay_store.h"
#include "config/json_checker.h"
#include "outbound/outbound.h"

namespace libcore {

class UrlTestOutbound;

// Builds a protocol outbound from its document object (already validated).
using OutboundFactory =
    std::function<std::unique_ptr<Outbound>(const std::string& tag, const Json& options)>;

// The outbounds of one running configuration. Besides the document's own
// outbounds it holds the url-test group "auto" when a selector refers to that
// tag and the document does not define it: its members are that selector's
// members.
class OutboundSet {
 public:
  // Protocol outbounds ("shadowsocks", "trojan", ...) plug in here. Types
  // without a factory are kept as outbounds that fail each connection.
  static void registerProtocol(const std::string& type, OutboundFactory factory);

  OutboundSet(const Json& document, const DelayStore& delays);
  ~OutboundSet();

  Outbound* find(const std::string& tag) const;
  // route.final, else the first outbound of the document.
  Outbound* defaultOutbound() const { return _default; }
  // The first direct outbound: where "bypass" option rules and LAN traffic go.
  Outbound* bypassOutbound() const;
  Outbound* blockOutbound() const;
  // Groups in report order: selectors in document order, then url-test groups.
  std::vector<Outbound*> groups() const;
  std::vector<UrlTestOutbound*> urlTestGroups() const;

 private:
  std::vector<std::unique_ptr<Outbound>> _outbounds;
  Outbound* _default = nullptr;
  std::unique_ptr<Outbound> _fallbackBlock;
};

}  // namespace libcore
