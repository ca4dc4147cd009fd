/*
 * Publishes whether today's check-in is done, derived from the user in Auth and worked out again
 * when Auth changes. While a check-in runs the value is loading and user changes wait. After a
 * success a local flag holds the value at true until a newer user decides.
 */
#include "checkin_status.h"

#include "app/core/network/api_client.h"

#include <QPointer>

namespace quorvel {

CheckinStatus::CheckinStatus(AppScope& scope) : CheckinStatus(scope.watch<Auth>(), scope.get<ApiClient>()) {}

CheckinStatus::CheckinStatus(std::shared_ptr<Auth> auth, ApiClient& api) : auth_(std::move(auth)), api_(&api) {
  QObject::connect(auth_.get(), &Observable::changed, this, [this]() { recompute(); });
  recompute();
}

bool CheckinStatus::checkedIn(const std::optional<User>& user) {
  // A missing user or bonus counts as not checked in; only a bonus of exactly 0 counts as done.
  return user && user->todayCheckinBonus && *user->todayCheckinBonus == 0;
}

void CheckinStatus::recompute() {
  if (running_) return;  // published when the check-in ends
  const std::optional<User>& user = auth_->value().user;
  // The flag lasts only while the user still equals the one recorded at the check-in.
  if (checkedInSinceUser_ && !(user == userAtCheckin_)) checkedInSinceUser_ = false;
  AsyncValue<bool> next = AsyncValue<bool>::data(checkedInSinceUser_ || checkedIn(user));
  if (!(next == value())) setValue(std::move(next));
}

QCoro::Task<std::optional<QString>> CheckinStatus::checkin() {
  if (running_) co_return QStringLiteral("签到进行中");
  // This object may be destroyed while a request is awaited, so self is tested after each wait
  // before members are touched.
  QPointer<CheckinStatus> self(this);
  std::shared_ptr<Auth> auth = auth_;  // kept for the refresh below
  ApiClient* api = api_;
  running_ = true;
  setValue(AsyncValue<bool>::loading());
  ApiResponse response;
  try {
    ApiResponse answered = co_await api->get(QStringLiteral("/api/checkin_bonus"));
    response = std::move(answered);
  } catch (...) {
    // An exception passing through here would leave running_ set and block later check-ins, so it
    // becomes a reply instead.
    response = ApiResponse{-1, QString(), std::nullopt, std::nullopt};
  }
  if (!self) co_return std::nullopt;
  log_.debug(QStringLiteral("checkin_bonus result -> code:") + QString::number(response.errorCode) +
             QStringLiteral(", msg:") + response.msg);
  if (!response.succeeded() && response.msg != QLatin1String("success")) {
    // Cleared before recompute(), which returns at once while it is set.
    running_ = false;
    recompute();
    co_return response.msg.isEmpty() ? QStringLiteral("签到失败") : response.msg;
  }
  // Until a newer user arrives, the one on hand predates the check-in and
  // must not offer it again.
  running_ = false;
  checkedInSinceUser_ = true;
  userAtCheckin_ = auth->value().user;
  setValue(AsyncValue<bool>::data(true));
  std::optional<QString> refreshed = co_await auth->refreshUserInfo();
  if (!self) co_return std::nullopt;
  if (refreshed) {
    log_.debug(QStringLiteral("refresh after check-in failed: ") + *refreshed);
  } else {
    checkedInSinceUser_ = false;  // the refreshed user decides
  }
  recompute();
  co_return std::nullopt;
}

}  // namespace quorvel
