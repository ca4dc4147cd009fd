#pragma once
// DeviceRule: the service's device limit as text ("/api/device_rule"), as
// loading, the text, or the text to show when there is none (the service's
// message, else "加载设备限制失败"). Kept for the run (scope.get<DeviceRule>()).
//
//   load()    asks unless the text is loaded or being asked for: a failed
//             text is asked for again (the screen does so with every load of
//             the device list), a loaded one kept

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/async_value.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

class ApiClient;

class DeviceRule : public StateHolder<AsyncValue<QString>> {
 public:
  explicit DeviceRule(AppScope& scope);
  explicit DeviceRule(ApiClient& api);

  void load();

 private:
  QCoro::Task<> ask();

  ApiClient* api_;
  bool asking_ = false;
  Logger log_{QStringLiteral("DeviceRule")};
};

}  // namespace quorvel
