#pragma once
// Membership facts derived from the current user.
//
// Levels (vipLevel, absent = 0): 50 free VIP (check-in), 100-199 VIP,
// 200 and above SVIP, anything else ordinary. A membership is current when
// vipExpireAt is "forever" or parses to a time after `now`.
//
// VipStatus publishes the four values for the current AuthState and
// recomputes them whenever Auth publishes (not by the clock).

#include "app/features/auth/models/user.h"
#include "app/features/auth/state/auth.h"
#include "app/features/profile/models/vip_expiry.h"

#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <QDateTime>

#include <memory>
#include <optional>

namespace quorvel {

// The parsed expiry of a free VIP (level 50) that is not "forever".
std::optional<QDateTime> freeVipExpireTime(const std::optional<User>& user);
bool isVip(const std::optional<User>& user, const QDateTime& now);
bool isSvip(const std::optional<User>& user, const QDateTime& now);
// "永久免费", "3天5小时", "5小时12分钟", "42分钟", or empty when there is
// nothing current to show.
QString vipRemainingTime(const std::optional<User>& user, const QDateTime& now);

struct VipState {
  std::optional<QDateTime> freeVipExpireTime;
  bool isVip = false;
  bool isSvip = false;
  QString vipRemainingTime;

  bool operator==(const VipState&) const = default;
};

class VipStatus : public StateHolder<VipState> {
 public:
  explicit VipStatus(AppScope& scope);
  VipStatus(std::shared_ptr<Auth> auth, Auth::Clock clock = {});

 private:
  void recompute();

  std::shared_ptr<Auth> auth_;
  Auth::Clock clock_;
};

}  // namespace quorvel
