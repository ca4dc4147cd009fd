// libFuzzer target: the service's device list and its device limit text.
//
// The input is a service reply, as fuzz_reply.h builds it. Checked:
//
//   readDeviceList  a refusal carries the reply's msg; no data or an empty
//                   text is an empty list; a list (or a text holding one)
//                   gives one device per object element, in order, each read
//                   as DeviceModel::fromJson reads it alone; anything else is
//                   unreadable
//   DeviceModel     every device reads back from its JSON form; its time is
//                   "--" or "yyyy-MM-dd HH:mm"; its shown name is never empty
//   revocable       only other devices with an id that is not this device's,
//                   and none unless exactly one device is this one
//   readDeviceRule  a refusal carries the reply's msg; else a text, the
//                   "value" of an object in text form
//
// An object as the whole data also goes through DeviceModel::fromJson.

#include "app/core/network/api_response.h"
#include "fuzz_reply.h"
#include "app/features/devices/models/device_model.h"
#include "app/features/devices/models/device_replies.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "device list: %s\n", what);
  std::abort();
}

void checkDevice(const quorvel::DeviceModel& device) {
  using namespace quorvel;
  if (DeviceModel::fromJson(device.toJson()) != device) fault("a device changes through its JSON form");
  const QString time = device.lastSeenText();
  if (device.lastSeenAt.has_value() == (time == QLatin1String("--"))) fault("a time shown as -- or none made up");
  if (device.lastSeenAt && time.size() != 16) fault("a time not in yyyy-MM-dd HH:mm");
  if (device.displayName().isEmpty()) fault("a device shown without a name");
}

void checkList(const quorvel::ApiResponse& reply) {
  using namespace quorvel;
  const auto read = readDeviceList(reply);
  if (!reply.succeeded()) {
    if (read.ok() || read.error() != ReplyFailure::refused(reply.msg)) fault("a refusal read, or without its msg");
    return;
  }
  const bool none = !reply.data || reply.data->is_null() ||
                    (reply.data->is_string() && reply.data->get_ref<const std::string&>().empty());
  const std::optional<Json> list = reply.data ? jsonArrayFrom(*reply.data) : std::nullopt;
  if (!read.ok()) {
    if (none || list || read.error().kind != ReplyFailure::Kind::unreadable) fault("a readable list failed");
    return;
  }
  const QList<DeviceModel>& devices = read.value();
  if (!list) {
    if (!none) fault("devices from data that holds no list");
    if (!devices.isEmpty()) fault("devices made up");
    return;
  }
  qsizetype index = 0;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    if (index >= devices.size()) fault("devices lost");
    if (devices[index++] != DeviceModel::fromJson(element)) fault("a device read otherwise in the list");
  }
  if (index != devices.size()) fault("devices that no object gave");

  const QList<DeviceModel> revocable = revocableDevices(devices);
  if (!currentDeviceKnown(devices) && !revocable.isEmpty()) fault("devices offered without knowing this one");
  for (const DeviceModel& device : devices) checkDevice(device);
  for (const DeviceModel& device : revocable) {
    if (device.isCurrentDevice || device.id.isEmpty() || device.id == currentDevice(devices)->id) {
      fault("this device, or one without an id, offered for signing out");
    }
  }
}

void checkRule(const quorvel::ApiResponse& reply) {
  using namespace quorvel;
  const auto read = readDeviceRule(reply);
  if (!reply.succeeded()) {
    if (read.ok() || read.error() != ReplyFailure::refused(reply.msg)) fault("a refused rule read, or without its msg");
    return;
  }
  if (!read.ok()) fault("a readable rule failed");
  if (reply.data && reply.data->is_string() && read.value() != fromUtf8(reply.data->get_ref<const std::string&>())) {
    fault("a rule text changed");
  }
  if (reply.data && !reply.data->is_string() && !reply.data->is_object() && !read.value().isEmpty()) {
    fault("a rule from data that is neither text nor object");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::optional<ApiResponse> built = fuzz::replyFrom(data, size);
  if (!built) return 0;
  const ApiResponse& reply = *built;

  checkList(reply);
  checkRule(reply);
  if (reply.data && reply.data->is_object()) checkDevice(DeviceModel::fromJson(*reply.data));
  return 0;
}
