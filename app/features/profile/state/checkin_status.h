#pragma once
// CheckinStatus: whether today's check-in is done, derived from the current
// user (true exactly when todayCheckinBonus is 0) and recomputed whenever
// Auth publishes.
//
//   std::optional<QString> failure = co_await status->checkin();
//
// checkin() asks the service, marks the day as checked in at once on
// success, refreshes the user and derives the value again. When that refresh
// fails, the value stays "checked in" (the stored user still says otherwise)
// until a user arrives again. It gives the failure text (the service's
// message, else "签到失败") and leaves the value as it was.
//
// While a check-in runs the value is loading (the button shows "加载中" and
// takes no tap); a second checkin() meanwhile asks nothing and gives
// "签到进行中".

#include "app/features/auth/state/auth.h"

#include "orv_singbox_plugin/core/utils/async_value.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <memory>

namespace quorvel {

class CheckinStatus : public StateHolder<AsyncValue<bool>> {
 public:
  explicit CheckinStatus(AppScope& scope);
  CheckinStatus(std::shared_ptr<Auth> auth, ApiClient& api);

  QCoro::Task<std::optional<QString>> checkin();

  static bool checkedIn(const std::optional<User>& user);
  bool isRunning() const { return running_; }

 private:
  void recompute();

  std::shared_ptr<Auth> auth_;
  ApiClient* api_;
  // Set by a successful check-in: the user on hand is older than it. Cleared
  // by a successful refresh or the next change of the user.
  bool checkedInSinceUser_ = false;
  bool running_ = false;
  std::optional<User> userAtCheckin_;
  Logger log_{QStringLiteral("CheckinStatus")};
};

}  // namespace quorvel
