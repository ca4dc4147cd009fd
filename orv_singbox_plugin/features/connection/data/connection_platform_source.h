#pragma once
// ConnectionPlatformSource: what the connection needs to know about the
// process. checkPrivilege() is true when the process runs elevated (the
// platform's ElevationCheck). A failing
// check is logged as a warning and counts as elevated, so that a broken check
// never blocks the tunnel outright.

#include "platform/elevation/elevation_check.h"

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
      std::shared_ptr<const ElevationCheck> elevation = std::make_shared<ProcessElevationCheck>());
  QCoro::Task<bool> checkPrivilege() override;

 private:
  std::shared_ptr<const ElevationCheck> elevation_;
};

}  // namespace quorvel
