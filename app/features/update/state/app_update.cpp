/*
 * Asks the service whether a newer version exists and keeps the last usable answer. Nothing is
 * sent at construction; each checkNow() makes one request.
 */
#include "app_update.h"

#include "app/core/app_info/app_info.h"
#include "app/core/network/api_client.h"

#include <QPointer>

namespace quorvel {

AppUpdate::AppUpdate(AppScope& scope)
    : AppUpdate(scope.get<ApiClient>(), [] { return PackageInfo::current().version; }) {}

AppUpdate::AppUpdate(ApiClient& api, std::function<QString()> versionName)
    : StateHolder(AsyncValue<std::optional<AppUpdateInfo>>::data(std::nullopt)),
      api_(&api),
      versionName_(std::move(versionName)) {}

QCoro::Task<std::optional<AppUpdateInfo>> AppUpdate::checkNow() {
  QPointer<AppUpdate> self(this);
  ApiClient* api = api_;
  // The version is read before the request suspends, so the holder may go away while waiting: the
  // caller still gets the answer, and only setValue() is skipped.
  Json body{{"version", toUtf8(versionName_())}};
  ApiResponse response = co_await api->post(QStringLiteral("/api/update_version"), std::move(body));
  std::optional<Json> data = response.succeeded() && response.data ? jsonObjectFrom(*response.data) : std::nullopt;
  if (!data) co_return std::nullopt;
  const AppUpdateInfo info = AppUpdateInfo::fromJson(*data);
  if (self) setValue(AsyncValue<std::optional<AppUpdateInfo>>::data(info));
  co_return info;
}

}  // namespace quorvel
