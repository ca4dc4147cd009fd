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
  return user && user->todayCheckinBonus && *user->todayCheckinBonus == 0;
}

void CheckinStatus::recompute() {
  AsyncValue<bool> next = AsyncValue<bool>::data(checkedIn(auth_->value().user));
  if (!(next == value())) setValue(std::move(next));
}

QCoro::Task<std::optional<QString>> CheckinStatus::checkin() {
  QPointer<CheckinStatus> self(this);
  std::shared_ptr<Auth> auth = auth_;  // kept for the refresh below
  ApiClient* api = api_;
  ApiResponse response;
  try {
    ApiResponse answered = co_await api->get(QStringLiteral("/api/checkin_bonus"));
    response = std::move(answered);
  } catch (...) {
    response = ApiResponse{-1, QString(), std::nullopt, std::nullopt};
  }
  log_.debug(QStringLiteral("checkin_bonus result -> code:") + QString::number(response.errorCode) +
             QStringLiteral(", msg:") + response.msg);
  if (!response.succeeded() && response.msg != QLatin1String("success")) {
    co_return response.msg.isEmpty() ? QStringLiteral("签到失败") : response.msg;
  }
  if (self) setValue(AsyncValue<bool>::data(true));
  std::optional<QString> refreshed = co_await auth->refreshUserInfo();
  if (refreshed) log_.debug(QStringLiteral("refresh after check-in failed: ") + *refreshed);
  if (self) recompute();
  co_return std::nullopt;
}

}  // namespace quorvel
