/*
 * Fetches the limit text and holds it as an AsyncValue. load decides from asking_ and the held
 * value whether a request is needed and starts ask. That coroutine gathers its outcome in a local
 * and stores it in one place at the end, once it knows that the object still exists.
 */
#include "device_rule.h"

#include "app/core/network/api_client.h"
#include "app/features/devices/models/device_replies.h"

#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QPointer>

namespace quorvel {

DeviceRule::DeviceRule(AppScope& scope) : DeviceRule(scope.get<ApiClient>()) {}
DeviceRule::DeviceRule(ApiClient& api) : api_(&api) {}

void DeviceRule::load() {
  if (asking_ || value().hasData()) return;
  runDetached(ask());
}

QCoro::Task<> DeviceRule::ask() {
  QPointer<DeviceRule> self(this);
  // Set before the await, so a second load during the request returns at once.
  asking_ = true;
  if (!value().isLoading()) setValue(AsyncValue<QString>::loading());
  const QString fallback = QStringLiteral("加载设备限制失败");
  ApiClient* api = api_;
  AsyncValue<QString> read = AsyncValue<QString>::error(fallback);
  try {
    const ApiResponse response = co_await api->get(QStringLiteral("/api/device_rule"));
    Result<QString, ReplyFailure> rule = readDeviceRule(response);
    if (rule.ok()) {
      read = AsyncValue<QString>::data(std::move(rule).value());
    } else {
      // The logger is a member, so it may be used only while the object is alive.
      if (self) self->log_.warning(QStringLiteral("loading the device rule failed"), rule.error().toString());
      read = AsyncValue<QString>::error(rule.error().textOr(fallback));
    }
  } catch (...) {
    // An exception shows its own text, whereas a refusal goes through textOr with the fallback.
    read = AsyncValue<QString>::error(QString::fromStdString(errorText(std::current_exception())));
  }
  if (!self) co_return;
  // Cleared before setValue, so a load called while the value is being set is not turned away by
  // the flag.
  self->asking_ = false;
  self->setValue(std::move(read));
}

}  // namespace quorvel
