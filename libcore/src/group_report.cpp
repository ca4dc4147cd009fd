/*
 * Builds the JSON report of the outbound groups, listing each group's members in their own order
 * with type and last delay.
 */
#include "group_report.h"

#include "outbound.h"
#include "outbound_set.h"

namespace libcore {

// The delay is looked up under the tag of the outbound that resolve() gives; when it gives null,
// the result is 0, the value for untested.
int outboundDelay(Outbound& outbound, const DelayStore& delays) {
  Outbound* leaf = outbound.resolve();
  return leaf ? delays.delay(leaf->tag()) : 0;
}

Json buildGroupReport(const OutboundSet& outbounds, const DelayStore& delays) {
  Json report = Json::array();
  for (Outbound* group : outbounds.groups()) {
    Json items = Json::array();
    for (Outbound* member : group->members()) {
      items.push_back(Json{{"tag", member->tag()},
                           {"type", member->displayType()},
                           {"url-test-delay", outboundDelay(*member, delays)}});
    }
    Outbound* selected = group->selected();
    report.push_back(Json{{"tag", group->tag()},
                          {"type", group->displayType()},
                          {"selected", selected ? selected->tag() : std::string()},
                          {"items", std::move(items)}});
  }
  return report;
}

}  // namespace libcore
