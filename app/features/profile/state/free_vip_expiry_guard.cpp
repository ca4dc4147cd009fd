/*
 * Polling drives the work: the constructor starts a timer, and each tick runs check(). Because the
 * user and the clock are read afresh every time, a new check-in counts from the next tick.
 * handled_ is the one thing remembered between ticks.
 */
#include "free_vip_expiry_guard.h"

#include "app/features/profile/state/vip_status.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"

namespace quorvel {

FreeVipExpiryGuard::FreeVipExpiryGuard(AppScope& scope)
    : FreeVipExpiryGuard(scope.watch<Auth>(), [&connection = scope.get<ConnectionNotifier>()]() {
        return connection.abortConnection();
      }) {}

FreeVipExpiryGuard::FreeVipExpiryGuard(std::shared_ptr<Auth> auth, Abort abort, Auth::Clock clock)
    : auth_(std::move(auth)), abort_(std::move(abort)), clock_(std::move(clock)) {
  timer_.setInterval(1000);
  connect(&timer_, &QTimer::timeout, this, &FreeVipExpiryGuard::check);
  timer_.start();
}

void FreeVipExpiryGuard::check() {
  const std::optional<QDateTime> expiry = freeVipExpireTime(auth_->value().user);
  const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
  if (!expiry || *expiry > now) {
    handled_ = false;
    return;
  }
  if (handled_) return;
  // Set before the abort starts, so a tick that arrives while that coroutine is still waiting
  // cannot start a second one.
  handled_ = true;
  Logger(QStringLiteral("FreeVipExpiryGuard")).info(QStringLiteral("the free VIP ran out: the connection ends"));
  runDetached(abort_());
}

}  // namespace quorvel
