#pragma once
// TunPrivilegeCheck: whether this process can open the system-wide tunnel of
// the TUN service mode. elevated() means, per system:
//
//   Windows  the process runs elevated (ProcessElevationCheck).
//   Linux    effective user id 0, or the tunnel helper "quorvel-tun-helper"
//            in the helper folder can do it for the client, which never runs
//            as root: a regular file this process may execute whose file
//            capabilities (the "security.capability" attribute) hold
//            CAP_NET_ADMIN permitted, with the effective flag, as
//            `setcap cap_net_admin+ep` leaves it at installation.
//
// The helper folder is the running executable's (/proc/self/exe; the core
// library and the helper are installed beside it), or the one given. A
// missing or unreadable helper counts as "no"; nothing here throws. No Qt.

#include "elevation_check.h"

#include <cstddef>
#include <filesystem>

namespace quorvel {

inline constexpr char kTunHelperName[] = "quorvel-tun-helper";

class TunPrivilegeCheck : public ElevationCheck {
 public:
  // The helper beside the running executable.
  TunPrivilegeCheck();
  explicit TunPrivilegeCheck(std::filesystem::path helperFolder);

  bool elevated() const override;
  const std::filesystem::path& helperFolder() const { return helperFolder_; }

 private:
  std::filesystem::path helperFolder_;
};

// Whether a "security.capability" value (struct vfs_cap_data: revision 2, or
// revision 3 whose root is this user namespace's root) grants CAP_NET_ADMIN
// permitted and carries the effective flag. Any other value is "no".
bool capabilityGrantsNetAdmin(const unsigned char* value, std::size_t size);

}  // namespace quorvel
