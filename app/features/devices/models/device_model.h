#pragma once
// DeviceModel: one device signed in to the account, as the service lists it
// ("/api/device_list"). Read leniently, member by member:
//
//   id               "id", else "device_id", in text form; "" without both
//   name             "device_name", else "name", in text form; "" without both
//   platform         "platform" in text form (see DevicePlatform); unknown without it
//   lastSeenAt       "last_seen_at": a text in ISO-8601 ("2024-05-01T10:00:00Z",
//                    a blank instead of the "T", no zone: local time); an
//                    integer above 1000000000000 in milliseconds since the
//                    epoch, any other integer in seconds; years 1 to 9999
//                    only. Nothing for a text that does not parse, any other
//                    kind or no value: the screen then shows "--", never a
//                    time made up
//   isCurrentDevice  "is_self" is true, the number 1 or the text "1" (the text
//                    "true" is not)
//
// A null member counts as missing. Written out (toJson) as "id",
// "device_name", "platform", "last_seen_at" (ISO-8601 in UTC, null without a
// time) and "is_self", which reads back as the same device.
//
// This device and the others: the screen shows the first device flagged as
// the current one, and lists the unflagged ones as the others. Only when
// exactly one is flagged can the others be told apart from this device, so
// only then are they offered for signing out (revocableDevices), and never
// one without an id or with the current device's id.

#include "app/features/devices/models/device_platform.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct DeviceModel {
  QString id;
  QString name;
  DevicePlatform platform = DevicePlatform::unknown;
  std::optional<QDateTime> lastSeenAt;
  bool isCurrentDevice = false;

  bool operator==(const DeviceModel&) const = default;

  static DeviceModel fromJson(const Json& object);
  Json toJson() const;

  // A "last_seen_at" value as read by the rule above (nullptr: missing).
  static std::optional<QDateTime> readTime(const Json* value);

  // The name, or "未知设备" when the service gave none.
  QString displayName() const;
  // lastSeenAt in local time as "yyyy-MM-dd HH:mm", or "--" without one.
  QString lastSeenText() const;
};

// The first device flagged as this one, if any.
std::optional<DeviceModel> currentDevice(const QList<DeviceModel>& devices);
// The devices not flagged as this one, in the service's order.
QList<DeviceModel> otherDevices(const QList<DeviceModel>& devices);
// Whether exactly one device is flagged as this one.
bool currentDeviceKnown(const QList<DeviceModel>& devices);
// Whether `device` may be signed out: the current device is known, and
// `device` is another one with an id that is not the current device's.
bool isRevocable(const DeviceModel& device, const QList<DeviceModel>& devices);
// The other devices that may be signed out, in the service's order.
QList<DeviceModel> revocableDevices(const QList<DeviceModel>& devices);

}  // namespace quorvel
