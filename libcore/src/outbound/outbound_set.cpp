/*
 * Turns the configuration document into linked outbounds in two passes: the first builds one
 * object per entry of "outbounds", the second resolves member tags to pointers, so a group may
 * name an outbound listed after it. The set owns these objects; groups, the default and the
 * lookups use plain pointers that are valid only while the set lives. Protocol factories sit in a
 * process-wide registry behind a mutex, and a registration affects only entries built after it.
 * Lookup by tag scans in document order, so the first of two equal tags wins.
 */
#include "outbound/outbound_set.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "outbound/block_outbound.h"
#include "outbound/direct_outbound.h"
#include "dns/dns_outbound.h"
#include "outbound/selector_outbound.h"
#include "outbound/shadowsocks_outbound.h"
#include "outbound/trojan_outbound.h"
#include "outbound/url_test_outbound.h"

namespace libcore {
namespace {

constexpr const char* kAutoTag = "auto";

// The mutex and the map are function-local statics, created on first use, so a static initializer
// in another source file can already register a protocol.
std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::map<std::string, OutboundFactory>& registry() {
  static std::map<std::string, OutboundFactory> factories;
  return factories;
}

std::vector<std::string> memberTags(const Json& options) {
  std::vector<std::string> tags;
  if (auto it = options.find("outbounds"); it != options.end() && it->is_array()) {
    for (const auto& member : *it) tags.push_back(member.get<std::string>());
  }
  return tags;
}

// A missing key and a value that is not a string both give an empty string, which callers treat as
// unset.
std::string stringMember(const Json& object, const char* key) {
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The protocols built into the core; a factory registered before keeps its place.
void registerBuiltinProtocols() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::lock_guard lock(registryMutex());
    registry().try_emplace("shadowsocks", [](const std::string& tag, const Json& options) {
      return std::make_unique<ShadowsocksOutbound>(tag, options);
    });
    registry().try_emplace("trojan", [](const std::string& tag, const Json& options) {
      return std::make_unique<TrojanOutbound>(tag, options);
    });
  });
}

}  // namespace

void OutboundSet::registerProtocol(const std::string& type, OutboundFactory factory) {
  std::lock_guard lock(registryMutex());
  // Assignment replaces an existing factory, while the built-ins use try_emplace. A registration
  // from outside therefore wins whether it runs before or after them.
  registry()[type] = std::move(factory);
}

OutboundSet::OutboundSet(const Json& document, const DelayStore& delays)
    : _fallbackBlock(std::make_unique<BlockOutbound>("block")) {
  registerBuiltinProtocols();
  const Json& list = document.at("outbounds");
  bool autoDefined = false;
  const Json* autoSource = nullptr;

  // Each branch pushes exactly one outbound, so _outbounds[i] belongs to list[i]. The second pass
  // depends on this, and a new branch must keep it.
  for (const auto& options : list) {
    const std::string type = options.at("type");
    const std::string tag = options.at("tag");
    autoDefined |= tag == kAutoTag;
    if (type == "selector") {
      _outbounds.push_back(std::make_unique<SelectorOutbound>(tag));
      const auto members = memberTags(options);
      const bool refersToAuto = stringMember(options, "default") == kAutoTag ||
                                std::find(members.begin(), members.end(), kAutoTag) != members.end();
      // Only the first selector that refers to "auto" lends its members to the implicit group.
      if (refersToAuto && !autoSource) autoSource = &options;
    } else if (type == "urltest") {
      const auto tolerance = options.value("tolerance", 50);
      _outbounds.push_back(std::make_unique<UrlTestOutbound>(tag, delays, tolerance));
    } else if (type == "direct") {
      _outbounds.push_back(std::make_unique<DirectOutbound>(tag, options));
    } else if (type == "block") {
      _outbounds.push_back(std::make_unique<BlockOutbound>(tag));
    } else if (type == "dns") {
      _outbounds.push_back(std::make_unique<DnsOutbound>(tag));
    } else {
      OutboundFactory factory;
      {
        // The factory is copied under the lock and called after its release, so a factory may use
        // the registry itself without deadlocking.
        std::lock_guard lock(registryMutex());
        if (auto it = registry().find(type); it != registry().end()) factory = it->second;
      }
      if (factory) {
        _outbounds.push_back(factory(tag, options));
      } else {
        _outbounds.push_back(std::make_unique<UnavailableOutbound>(
            tag, type, "the " + type + " protocol is not available in this build"));
      }
    }
  }

  UrlTestOutbound* implicitAuto = nullptr;
  // Appended after the document's own outbounds, which leaves their indices unchanged. It must
  // exist before tags are resolved, or "auto" would not be found.
  if (!autoDefined && autoSource) {
    auto group = std::make_unique<UrlTestOutbound>(kAutoTag, delays, 50);
    implicitAuto = group.get();
    _outbounds.push_back(std::move(group));
  }

  auto resolveTags = [this](const std::vector<std::string>& tags, Outbound* self) {
    std::vector<Outbound*> members;
    for (const auto& tag : tags) {
      Outbound* member = find(tag);
      // Unknown tags are dropped, and so is the group's own tag, which would make it forward to
      // itself.
      if (member && member != self) members.push_back(member);
    }
    return members;
  };

  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& options = list[i];
    Outbound* outbound = _outbounds[i].get();
    if (auto* selector = dynamic_cast<SelectorOutbound*>(outbound)) {
      auto tags = memberTags(options);
      const std::string def = stringMember(options, "default");
      // The implicit group is listed first when the selector defaults to it.
      if (implicitAuto && def == kAutoTag &&
          std::find(tags.begin(), tags.end(), kAutoTag) == tags.end()) {
        // With members a, b and default "auto", the selector gets auto, a, b, while the implicit
        // group gets a, b. A selector that already lists "auto" keeps its own order.
        tags.insert(tags.begin(), kAutoTag);
      }
      auto members = resolveTags(tags, selector);
      // A missing or unknown default passes null, and setMembers then takes the first member.
      selector->setMembers(members, def.empty() ? nullptr : find(def));
    } else if (auto* group = dynamic_cast<UrlTestOutbound*>(outbound)) {
      group->setMembers(resolveTags(memberTags(options), group));
    }
  }
  if (implicitAuto) {
    auto tags = memberTags(*autoSource);
    std::erase(tags, std::string(kAutoTag));
    implicitAuto->setMembers(resolveTags(tags, implicitAuto));
  }

  std::string finalTag;
  if (auto route = document.find("route"); route != document.end() && route->is_object()) {
    finalTag = stringMember(*route, "final");
  }
  // front() needs at least one outbound in the document. A final tag that matches nothing falls
  // back to the first outbound as well.
  _default = finalTag.empty() ? _outbounds.front().get() : find(finalTag);
  if (!_default) _default = _outbounds.front().get();
}

OutboundSet::~OutboundSet() = default;

Outbound* OutboundSet::find(const std::string& tag) const {
  for (const auto& outbound : _outbounds) {
    if (outbound->tag() == tag) return outbound.get();
  }
  return nullptr;
}

Outbound* OutboundSet::bypassOutbound() const {
  // The tag "bypass" takes precedence over document order, but only on a direct outbound. Null
  // when the document has no direct outbound at all.
  if (Outbound* bypass = find("bypass"); bypass && bypass->type() == "direct") return bypass;
  for (const auto& outbound : _outbounds) {
    if (outbound->type() == "direct") return outbound.get();
  }
  return nullptr;
}

Outbound* OutboundSet::blockOutbound() const {
  for (const auto& outbound : _outbounds) {
    if (outbound->type() == "block") return outbound.get();
  }
  // Kept outside _outbounds, so the result is never null, yet find() and groups() do not show this
  // spare outbound.
  return _fallbackBlock.get();
}

// Two scans put selectors first whatever the document order; an implicit "auto" comes last because
// it was appended last.
std::vector<Outbound*> OutboundSet::groups() const {
  std::vector<Outbound*> result;
  for (const auto& outbound : _outbounds) {
    if (outbound->type() == "selector") result.push_back(outbound.get());
  }
  for (const auto& outbound : _outbounds) {
    if (outbound->type() == "urltest") result.push_back(outbound.get());
  }
  return result;
}

std::vector<UrlTestOutbound*> OutboundSet::urlTestGroups() const {
  std::vector<UrlTestOutbound*> result;
  for (const auto& outbound : _outbounds) {
    if (auto* group = dynamic_cast<UrlTestOutbound*>(outbound.get())) result.push_back(group);
  }
  return result;
}

}  // namespace libcore
