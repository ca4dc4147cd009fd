/*
 * Turns the service's JSON for a device into a DeviceModel and back, formats it for display, and
 * decides which devices of a list may be revoked. Reading goes member by member through small
 * helpers, and a missing member leaves a default. The list functions build on each other:
 * revocableDevices starts from otherDevices and asks isRevocable, which relies on
 * currentDeviceKnown. They keep no state, so an answer holds only for the list passed in.
 */
#include "device_model.h"

#include <limits>

namespace quorvel {

namespace {

constexpr qint64 kMillisecondsAbove = 1000000000000LL;

// The text form of the first of `keys` present (and not null), else "".
QString firstText(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (const Json* value = member(object, key)) return textForm(*value);
  }
  return {};
}

bool flaggedSelf(const Json* value) {
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  // Compared as a double, so 1 and 1.0 both count.
  if (value->is_number()) return value->get<double>() == 1.0;
  return value->is_string() && value->get_ref<const std::string&>() == "1";
}

// A time is kept only within the years ISO-8601 writes with four digits, in
// UTC and here: beyond them it is no time a device was seen at.
std::optional<QDateTime> valid(QDateTime time) {
  if (!time.isValid()) return std::nullopt;
  // Both forms are checked because the zone offset can carry a time over the edge:
  // 9999-12-31T20:00Z falls in year 10000 at +08:00.
  for (const QDateTime& seen : {time.toUTC(), time.toLocalTime()}) {
    const int year = seen.date().year();
    if (year < 1 || year > 9999) return std::nullopt;
  }
  return time;
}

}  // namespace

std::optional<QDateTime> DeviceModel::readTime(const Json* value) {
  if (!value) return std::nullopt;
  if (value->is_string()) {
    const QString text = fromUtf8(value->get_ref<const std::string&>());
    if (text.isEmpty()) return std::nullopt;
    return valid(QDateTime::fromString(text, Qt::ISODateWithMs));
  }
  // An unsigned number above the signed range would wrap in the conversion below, so it is turned
  // away first. A fraction is no integer of either kind and gives nothing.
  if (value->is_number_unsigned()) {
    if (value->get<quint64>() > quint64(std::numeric_limits<qint64>::max())) return std::nullopt;
  } else if (!value->is_number_integer()) {
    return std::nullopt;
  }
  const qint64 number = value->get<qint64>();
  // 1714557600000 is taken as milliseconds and 1714557600 as seconds; both give
  // 2024-05-01T10:00:00Z.
  if (number > kMillisecondsAbove) return valid(QDateTime::fromMSecsSinceEpoch(number));
  // Seconds; below the milliseconds' bound, but perhaps far below zero.
  if (number < std::numeric_limits<qint64>::min() / 1000) return std::nullopt;
  // The product cannot overflow: the number is at most 1000000000000 here, and the check above
  // bounds it from below.
  return valid(QDateTime::fromMSecsSinceEpoch(number * 1000));
}

DeviceModel DeviceModel::fromJson(const Json& object) {
  DeviceModel device;
  device.id = firstText(object, {"id", "device_id"});
  device.name = firstText(object, {"device_name", "name"});
  if (const Json* platform = member(object, "platform")) device.platform = devicePlatformFromText(textForm(*platform));
  device.lastSeenAt = readTime(member(object, "last_seen_at"));
  device.isCurrentDevice = flaggedSelf(member(object, "is_self"));
  return device;
}

Json DeviceModel::toJson() const {
  Json object = Json::object();
  object["id"] = toUtf8(id);
  object["device_name"] = toUtf8(name);
  object["platform"] = toUtf8(devicePlatformText(platform));
  // Converting to UTC first makes the text carry its zone, so it reads back as the same moment on
  // a machine in another zone.
  object["last_seen_at"] = lastSeenAt ? Json(toUtf8(lastSeenAt->toUTC().toString(Qt::ISODateWithMs))) : Json();
  object["is_self"] = isCurrentDevice;
  return object;
}

QString DeviceModel::displayName() const { return name.isEmpty() ? QStringLiteral("未知设备") : name; }

QString DeviceModel::lastSeenText() const {
  if (!lastSeenAt) return QStringLiteral("--");
  return lastSeenAt->toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// With several flagged devices the first one wins, so a result here does not prove that the
// current device is known.
std::optional<DeviceModel> currentDevice(const QList<DeviceModel>& devices) {
  for (const DeviceModel& device : devices) {
    if (device.isCurrentDevice) return device;
  }
  return std::nullopt;
}

QList<DeviceModel> otherDevices(const QList<DeviceModel>& devices) {
  QList<DeviceModel> others;
  for (const DeviceModel& device : devices) {
    if (!device.isCurrentDevice) others << device;
  }
  return others;
}

bool currentDeviceKnown(const QList<DeviceModel>& devices) {
  qsizetype flagged = 0;
  for (const DeviceModel& device : devices) flagged += device.isCurrentDevice ? 1 : 0;
  return flagged == 1;
}

bool isRevocable(const DeviceModel& device, const QList<DeviceModel>& devices) {
  if (device.isCurrentDevice || device.id.isEmpty() || !currentDeviceKnown(devices)) return false;
  // The dereference holds because currentDeviceKnown has just found one flagged device. An
  // unflagged entry with the same id is refused, since a revoke is sent by id alone and would hit
  // this device.
  return currentDevice(devices)->id != device.id;
}

QList<DeviceModel> revocableDevices(const QList<DeviceModel>& devices) {
  QList<DeviceModel> revocable;
  for (const DeviceModel& device : otherDevices(devices)) {
    // The full list is passed, not the others: those contain no flagged device, so every check
    // against them would fail.
    if (isRevocable(device, devices)) revocable << device;
  }
  return revocable;
}

}  // namespace quorvel
