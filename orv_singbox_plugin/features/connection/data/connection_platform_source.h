#pragma once
// ConnectionPlatformSource: what the connection needs to know about the
// process. checkPrivilege() is true when the process can open the TUN mode's
// tunnel (the platform's TunPrivilegeCheck: elevated on Windows; root, or the
// tunnel helper beside the executable with its network capability, on Linux).
// A failing check is logged as a warning and counts as elevated, so that a
// broken check never blocks the tunnel outright.

#include "platform/elevation/tun_privilege_check.h"

#include <qcoro/qcorotask.h>

#include <memory>

namespace quorvel {

class ConnectionPlatformSource {
 public:
  virtual ~ConnectionPlatformSource() = default;
  virtual QCoro::Task<bool> checkPrivilege() = 0;
};

class ConnectionPlatformSourceImpl : public ConnectionPlatformSource {
 public:
  explicit ConnectionPlatformSourceImpl(
      std::shared_ptr<const ElevationCheck> elevation = std::make_shared<TunPrivilegeCheck>());
  QCoro::Task<bool> checkPrivilege() override;

 private:
  std::shared_ptr<const ElevationCheck> elevation_;
};

}  // namespace quorvel
