/*
 * Turns the level and expiry text of a user into membership facts. The free functions take the
 * time as a parameter and keep no state; VipStatus::recompute() calls them with a single reading
 * of the clock, so the published values agree with each other. A missing user takes the same path
 * and yields no membership.
 */
#include "vip_status.h"

#include "orv_singbox_plugin/core/logger/logger.h"

namespace quorvel {

namespace {

constexpr qint64 kFreeVipLevel = 50;

// A membership in [low, high] (high < 0: no upper bound) that is current.
bool currentMember(const char* test, const std::optional<User>& user, const QDateTime& now, qint64 low, qint64 high) {
  // No user and no level both count as level 0, which lies below the lower bound of either tier.
  const qint64 level = user && user->vipLevel ? *user->vipLevel : 0;
  const std::optional<QString> expireAt = user ? user->vipExpireAt : std::nullopt;
  Logger(QStringLiteral("VipStatus"))
      .debug(QLatin1String(test) + QStringLiteral("---") + QString::number(level) + QStringLiteral("---") +
             expireAt.value_or(QStringLiteral("null")) + QStringLiteral("---") + localIsoText(now));
  if (level < low || (high >= 0 && level > high)) return false;
  if (expireAt == QStringLiteral("forever")) return true;
  std::optional<QDateTime> expiry = parseExpire(expireAt);
  // The comparison is strict: a membership that ends exactly at now is over, and so is one whose
  // text gives no date.
  return expiry && *expiry > now;
}

}  // namespace

std::optional<QDateTime> freeVipExpireTime(const std::optional<User>& user) {
  // An absent vipLevel compares unequal to the constant, so it needs no test of its own.
  if (!user || user->vipLevel != kFreeVipLevel) return std::nullopt;
  if (!user->vipExpireAt || user->vipExpireAt->isEmpty() || *user->vipExpireAt == QLatin1String("forever")) {
    return std::nullopt;
  }
  return parseExpire(user->vipExpireAt);
}

bool isVip(const std::optional<User>& user, const QDateTime& now) { return currentMember("isVip", user, now, 100, 199); }
bool isSvip(const std::optional<User>& user, const QDateTime& now) { return currentMember("isSvip", user, now, 200, -1); }

QString vipRemainingTime(const std::optional<User>& user, const QDateTime& now) {
  const std::optional<QString> expireAt = user ? user->vipExpireAt : std::nullopt;
  if (!expireAt || expireAt->isEmpty()) return {};
  if (*expireAt == QLatin1String("forever")) return QStringLiteral("永久免费");
  std::optional<QDateTime> expiry = parseExpire(expireAt);
  if (!expiry || !(*expiry > now)) return {};
  const qint64 ms = now.msecsTo(*expiry);
  const qint64 days = ms / 86400000;
  const qint64 hours = ms / 3600000;
  const qint64 minutes = ms / 60000;
  // The smaller unit is its total minus the share of the larger one: with 77 h 30 min left, days
  // is 3 and hours is 77, so the text is "3天5小时" (77 - 72) and the minutes are dropped.
  if (days >= 1) return QString::number(days) + QStringLiteral("天") + QString::number(hours - 24 * days) + QStringLiteral("小时");
  if (hours >= 1) return QString::number(hours) + QStringLiteral("小时") + QString::number(minutes - 60 * hours) + QStringLiteral("分钟");
  // Less than a minute gives "0分钟", not an empty text.
  return QString::number(minutes) + QStringLiteral("分钟");
}

VipStatus::VipStatus(AppScope& scope) : VipStatus(scope.watch<Auth>()) {}

VipStatus::VipStatus(std::shared_ptr<Auth> auth, Auth::Clock clock) : auth_(std::move(auth)), clock_(std::move(clock)) {
  QObject::connect(auth_.get(), &Observable::changed, this, [this]() { recompute(); });
  // The signal reports later changes only, so the first value is computed here.
  recompute();
}

void VipStatus::recompute() {
  const std::optional<User>& user = auth_->value().user;
  const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
  VipState next{freeVipExpireTime(user), isVip(user, now), isSvip(user, now), vipRemainingTime(user, now)};
  setValue(std::move(next));
}

}  // namespace quorvel
