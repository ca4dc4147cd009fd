#pragma once
// ConnectionPlatformSource: what the connection needs to know about the
// process. checkPrivilege() is true when the process runs elevated (Windows:
// the token's elevation flag; elsewhere: effective user id 0). A failing
// check is logged as a warning and counts as elevated, so that a broken check
// never blocks the tunnel outright.

#include <qcoro/qcorotask.h>

namespace quorvel {

class ConnectionPlatformSource {
 public:
  virtual ~ConnectionPlatformSource() = default;
  virtual QCoro::Task<bool> checkPrivilege() = 0;
};

class ConnectionPlatformSourceImpl : public ConnectionPlatformSource {
 public:
  QCoro::Task<bool> checkPrivilege() override;
};

}  // namespace quorvel
