#pragma once

namespace libcore::helper {

// Whether CAP_NET_ADMIN is in the process's effective set.
bool hasNetworkAdministration();

// Keeps CAP_NET_ADMIN (when the process has it) and gives up every other capability, in the
// bounding and ambient sets as well where the process may; no new privileges from now on,
// no core dumps and no tracing by processes of the same user.
void dropOtherPrivileges();

}  // namespace libcore::helper
