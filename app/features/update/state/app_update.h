#pragma once
// AppUpdate: the update check.
//
//   std::optional<AppUpdateInfo> info = co_await scope.watch<AppUpdate>()->checkNow();
//
// checkNow() POSTs "/api/update_version" with the application's version
// name. A successful envelope whose data is an object (or a text holding
// one) becomes the value and is given back; a refused envelope or unusable
// data gives nothing and leaves the value as it was. An error raised by the
// request is passed on. The value starts as data(nothing).

#include "app/features/update/models/app_update_info.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/async_value.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class ApiClient;

class AppUpdate : public StateHolder<AsyncValue<std::optional<AppUpdateInfo>>> {
 public:
  explicit AppUpdate(AppScope& scope);
  AppUpdate(ApiClient& api, std::function<QString()> versionName);

  QCoro::Task<std::optional<AppUpdateInfo>> checkNow();

 private:
  ApiClient* api_;
  std::function<QString()> versionName_;
};

}  // namespace quorvel
