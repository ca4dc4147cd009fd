/*
 * Fetches the remote configuration and publishes the outcome as the holder's value. The
 * constructor starts the first fetch() detached, and callers may await further ones. The holder
 * can be destroyed during a request, so the value is set only after checking the QPointer.
 */
#include "app_config.h"

#include "app/core/network/api_client.h"

#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QPointer>

namespace quorvel {

AppConfig::AppConfig(AppScope& scope) : AppConfig(scope.get<ApiClient>()) {}

AppConfig::AppConfig(ApiClient& api) : api_(&api) {
  // The first load; its outcome is the value (a raised error is logged by runDetached too).
  runDetached([](QPointer<AppConfig> self) -> QCoro::Task<> {
    // The pointer is a parameter, not a capture: parameters are copied into the coroutine frame,
    // while captures would die with the temporary lambda.
    if (self) co_await self->fetch();
  }(this));
}

QCoro::Task<std::optional<AppConfigModel>> AppConfig::fetch() {
  using Value = AsyncValue<std::optional<AppConfigModel>>;
  QPointer<AppConfig> self(this);
  ApiClient* api = api_;
  ApiResponse response;
  try {
    ApiResponse answered = co_await api->get(QStringLiteral("/api/app_config"));
    response = std::move(answered);
  } catch (...) {
    if (self) setValue(Value::error(QString::fromStdString(errorText(std::current_exception()))));
    throw;
  }
  std::optional<Json> data = response.succeeded() && response.data ? jsonObjectFrom(*response.data) : std::nullopt;
  if (!data) {
    // A refused reload keeps the configuration already held.
    if (self && value().isLoading()) setValue(Value::data(std::nullopt));
    co_return std::nullopt;
  }
  const AppConfigModel config = AppConfigModel::fromJson(*data);
  if (self) setValue(Value::data(config));
  co_return config;
}

}  // namespace quorvel
