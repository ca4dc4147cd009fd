#pragma once

#include <string>

#include "groups/delay_store.h"
#include "config/json_checker.h"

namespace libcore {

class Outbound;
class OutboundSet;

// The report of the proxy groups posted to command clients: a JSON array of
// {"tag","type","selected","items":[{"tag","type","url-test-delay"}]}, the
// selectors first, then the url-test groups; in each group the selected
// member comes first, the others keep their order. Types use display names
// ("Selector", "URLTest", "Shadowsocks", ...). A member's delay is the last
// measured delay in milliseconds (for a group member: that of the member it
// has selected), 0 when untested, kFailedDelay when the last test failed.
Json buildGroupReport(const OutboundSet& outbounds, const DelayStore& delays);

int outboundDelay(Outbound& outbound, const DelayStore& delays);

}  // namespace libcore
