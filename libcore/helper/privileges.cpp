/*
 * Reads and reduces the process's capabilities through the raw capget and capset system calls.
 * hasNetworkAdministration tests the effective set, while dropOtherPrivileges tests the permitted
 * set and then writes back either CAP_NET_ADMIN alone or nothing.
 */
#include "privileges.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace libcore::helper {

namespace {

struct Capabilities {
  // Version 3 of the interface spreads each set over two 32-bit words; pid 0 means the calling
  // thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
};

bool readCapabilities(Capabilities& capabilities) {
  return ::syscall(SYS_capget, &capabilities.header, capabilities.data) == 0;
}

bool hasBit(const __u32* set, int capability) {
  // Capability 38, for example, is bit 6 of word 1.
  return (set[capability / 32] & (1u << (capability % 32))) != 0;
}

}  // namespace

bool hasNetworkAdministration() {
  Capabilities capabilities;
  if (!readCapabilities(capabilities)) return false;
  __u32 effective[] = {capabilities.data[0].effective, capabilities.data[1].effective};
  return hasBit(effective, CAP_NET_ADMIN);
}

void dropOtherPrivileges() {
  Capabilities capabilities;
  bool keep = false;
  if (readCapabilities(capabilities)) {
    __u32 permitted[] = {capabilities.data[0].permitted, capabilities.data[1].permitted};
    keep = hasBit(permitted, CAP_NET_ADMIN);
  }
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  // Dropping from the bounding set needs CAP_SETPCAP, which only a helper started by root has;
  // the loop ends at the first number the kernel does not know.
  for (int capability = 0; ::prctl(PR_CAPBSET_READ, capability, 0, 0, 0) >= 0; ++capability) {
    if (capability != CAP_NET_ADMIN) ::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0);
  }
  // The sets start out empty, so without keep everything is given up; asking for a capability that
  // is not permitted would make capset fail as a whole. This step follows the bounding set loop
  // because it also takes away CAP_SETPCAP, which the loop needs.
  Capabilities reduced;
  if (keep) {
    reduced.data[CAP_NET_ADMIN / 32].permitted = 1u << (CAP_NET_ADMIN % 32);
    reduced.data[CAP_NET_ADMIN / 32].effective = 1u << (CAP_NET_ADMIN % 32);
  }
  ::syscall(SYS_capset, &reduced.header, reduced.data);
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
  ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
  rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

}  // namespace libcore::helper
