/*
 * Turns the outbound groups and their stored delays into one JSON array, with each group's
 * selected member moved to the front of its items.
 */
#include "groups/group_report.h"

#include <algorithm>

#include "outbound/outbound.h"
#include "outbound/outbound_set.h"

namespace libcore {

// Measurements are stored per resolved outbound, so a nested group shows the delay of the one it
// resolves to, or 0 if there is none.
int outboundDelay(Outbound& outbound, const DelayStore& delays) {
  Outbound* leaf = outbound.resolve();
  return leaf ? delays.delay(leaf->tag()) : 0;
}

Json buildGroupReport(const OutboundSet& outbounds, const DelayStore& delays) {
  Json report = Json::array();
  for (Outbound* group : outbounds.groups()) {
    Outbound* selected = group->selected();
    // The member in use leads the list: the app shows the first member of
    // the first group as the active proxy.
    std::vector<Outbound*> members = group->members();
    if (const auto it = std::find(members.begin(), members.end(), selected); it != members.end()) {
      // With A, B, C and C selected this gives C, A, B; a selection not found in the list leaves
      // the order alone.
      std::rotate(members.begin(), it, it + 1);
    }
    Json items = Json::array();
    for (Outbound* member : members) {
      items.push_back(Json{{"tag", member->tag()},
                           {"type", member->displayType()},
                           {"url-test-delay", outboundDelay(*member, delays)}});
    }
    report.push_back(Json{{"tag", group->tag()},
                          {"type", group->displayType()},
                          {"selected", selected ? selected->tag() : std::string()},
                          {"items", std::move(items)}});
  }
  return report;
}

}  // namespace libcore
