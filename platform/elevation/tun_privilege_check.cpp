#include "tun_privilege_check.h"

#include <cstdint>
#include <system_error>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#endif

namespace quorvel {

namespace {

// The layout of "security.capability" (the kernel's struct vfs_cap_data and
// vfs_ns_cap_data, little-endian): the revision and flags, then the permitted
// and inheritable sets of capabilities 0-31 and 32-63, then (revision 3) the
// user id of the namespace root the capabilities belong to.
constexpr std::uint32_t kRevisionMask = 0xFF000000;  // VFS_CAP_REVISION_MASK
constexpr std::uint32_t kRevision2 = 0x02000000;     // VFS_CAP_REVISION_2
constexpr std::uint32_t kRevision3 = 0x03000000;     // VFS_CAP_REVISION_3
constexpr std::uint32_t kEffective = 0x000001;       // VFS_CAP_FLAGS_EFFECTIVE
constexpr std::size_t kRevision2Size = 20;           // XATTR_CAPS_SZ_2
constexpr std::size_t kRevision3Size = 24;           // XATTR_CAPS_SZ_3
constexpr int kNetAdmin = 12;                        // CAP_NET_ADMIN

std::uint32_t littleEndian32(const unsigned char* at) {
  return std::uint32_t(at[0]) | std::uint32_t(at[1]) << 8 | std::uint32_t(at[2]) << 16 | std::uint32_t(at[3]) << 24;
}

#ifndef _WIN32
std::filesystem::path executableFolder() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : executable.parent_path();
}

bool helperCanOpenTunnel(const std::filesystem::path& folder) {
  if (folder.empty()) return false;
  const std::string helper = (folder / kTunHelperName).string();
  struct stat info {};
  if (::stat(helper.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  if (::faccessat(AT_FDCWD, helper.c_str(), X_OK, AT_EACCESS) != 0) return false;
  // Room for a longer value than any revision has, so that one is seen whole
  // (and refused) rather than cut to a size that looks right.
  unsigned char value[kRevision3Size + 8];
  const ssize_t size = ::getxattr(helper.c_str(), "security.capability", value, sizeof(value));
  return size > 0 && capabilityGrantsNetAdmin(value, std::size_t(size));
}
#endif

}  // namespace

bool capabilityGrantsNetAdmin(const unsigned char* value, std::size_t size) {
  if (!value || size < 4) return false;
  const std::uint32_t magic = littleEndian32(value);
  switch (magic & kRevisionMask) {
    case kRevision2:
      if (size != kRevision2Size) return false;
      break;
    case kRevision3:
      // The kernel reads back a value whose root is this namespace's root as
      // revision 2; one that names another user as root grants nothing here.
      if (size != kRevision3Size || littleEndian32(value + 20) != 0) return false;
      break;
    default: return false;
  }
  const std::uint32_t permitted = littleEndian32(value + 4);
  return (magic & kEffective) != 0 && (permitted & (std::uint32_t(1) << kNetAdmin)) != 0;
}

#ifdef _WIN32
TunPrivilegeCheck::TunPrivilegeCheck() = default;
#else
TunPrivilegeCheck::TunPrivilegeCheck() : TunPrivilegeCheck(executableFolder()) {}
#endif

TunPrivilegeCheck::TunPrivilegeCheck(std::filesystem::path helperFolder) : helperFolder_(std::move(helperFolder)) {}

bool TunPrivilegeCheck::elevated() const {
#ifdef _WIN32
  return ProcessElevationCheck().elevated();
#else
  return ::geteuid() == 0 || helperCanOpenTunnel(helperFolder_);
#endif
}

}  // namespace quorvel
