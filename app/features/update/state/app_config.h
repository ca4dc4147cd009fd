#pragma once
// AppConfig: the service's remote configuration, loaded when the holder is
// first built (scope.watch<AppConfig>()) and reused while anyone holds it.
//
//   std::optional<AppConfigModel> config = co_await scope.watch<AppConfig>()->fetch();
//
// fetch() GETs "/api/app_config". A successful envelope whose data is an
// object (or a text holding one) becomes the value and is given back; a
// refused envelope or unusable data gives nothing (the value becomes
// data(nothing) if it was still loading). An error raised by the request
// makes the value an error and is passed on. Callers fall back to their own
// defaults when there is no configuration.

#include "app/features/update/models/app_config_model.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/async_value.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class ApiClient;

class AppConfig : public StateHolder<AsyncValue<std::optional<AppConfigModel>>> {
 public:
  explicit AppConfig(AppScope& scope);
  // Starts loading at once.
  explicit AppConfig(ApiClient& api);

  QCoro::Task<std::optional<AppConfigModel>> fetch();

 private:
  ApiClient* api_;
};

}  // namespace quorvel
