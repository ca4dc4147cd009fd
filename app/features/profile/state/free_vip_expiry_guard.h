#pragma once
// FreeVipExpiryGuard: ends the connection when a free VIP (the membership a
// check-in earns) runs out, whichever screen is shown. Once a second it reads
// the signed-in user's free-VIP expiry: the first check that finds it past
// aborts the connection; it aborts again only after the expiry was absent or
// in the future in between (a new check-in), so each expiry ends the
// connection once.
//
// Built with the main screen (scope.get<FreeVipExpiryGuard>()) and kept for
// the run; without a signed-in free VIP it does nothing.

#include "app/features/auth/state/auth.h"

#include <QObject>
#include <QTimer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace quorvel {

class FreeVipExpiryGuard : public QObject {
  Q_OBJECT
 public:
  using Abort = std::function<QCoro::Task<>()>;

  explicit FreeVipExpiryGuard(AppScope& scope);
  FreeVipExpiryGuard(std::shared_ptr<Auth> auth, Abort abort, Auth::Clock clock = {});

  // One check (the timer's tick).
  void check();

 private:
  std::shared_ptr<Auth> auth_;
  Abort abort_;
  Auth::Clock clock_;
  QTimer timer_;
  bool handled_ = false;
};

}  // namespace quorvel
