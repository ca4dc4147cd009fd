/*
 * Turns replies about devices into a value or a ReplyFailure and keeps no state. Both readers
 * check for a refusal first, so the data is looked at only when the reply succeeded.
 */
#include "device_replies.h"

#include "app/core/network/api_response.h"

namespace quorvel {

Result<QList<DeviceModel>, ReplyFailure> readDeviceList(const ApiResponse& reply) {
  using R = Result<QList<DeviceModel>, ReplyFailure>;
  if (!reply.succeeded()) return R::failure(ReplyFailure::refused(reply.msg));
  QList<DeviceModel> devices;
  // This case and the empty text are settled before jsonArrayFrom, because no result from that is
  // reported as unreadable.
  if (!reply.data || reply.data->is_null()) return R::success(devices);
  if (reply.data->is_string() && reply.data->get_ref<const std::string&>().empty()) return R::success(devices);
  const std::optional<Json> list = jsonArrayFrom(*reply.data);
  if (!list) return R::failure(ReplyFailure::unreadable(QStringLiteral("device list: data is no list")));
  for (const Json& element : *list) {
    // One odd element does not cost the list: two objects with a number between them give two
    // devices.
    if (element.is_object()) devices << DeviceModel::fromJson(element);
  }
  return R::success(std::move(devices));
}

Result<QString, ReplyFailure> readDeviceRule(const ApiResponse& reply) {
  using R = Result<QString, ReplyFailure>;
  if (!reply.succeeded()) return R::failure(ReplyFailure::refused(reply.msg));
  if (!reply.data) return R::success(QString());
  if (reply.data->is_object()) {
    const Json* value = member(*reply.data, "value");
    return R::success(value ? textForm(*value) : QString());
  }
  if (reply.data->is_string()) return R::success(fromUtf8(reply.data->get_ref<const std::string&>()));
  // A number, a list, a boolean or null ends here as a success, so the caller sees empty text and
  // no failure.
  return R::success(QString());
}

}  // namespace quorvel
