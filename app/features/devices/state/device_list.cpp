/*
 * Loads the device list through ReplyList, with readDeviceList as its reader, and signs devices
 * out by id. Both public revokes go through the static revoke and then drop the id from the held
 * list, so no reload is needed to show the result. They may outlive the list, but the ApiClient
 * must outlive them.
 */
#include "device_list.h"

#include "app/features/devices/models/device_replies.h"

#include <QPointer>

namespace quorvel {

DeviceList::DeviceList(AppScope& scope) : DeviceList(scope.get<ApiClient>()) {}

DeviceList::DeviceList(ApiClient& api)
    : ReplyList<DeviceModel>(api, QStringLiteral("/api/device_list"), QStringLiteral("加载失败，请稍后重试"),
                             &readDeviceList),
      client_(&api) {}

QCoro::Task<> DeviceList::fetch() { return reload(); }

// Static, with the client passed in, so nothing here depends on a list that may be gone when the
// post returns. A refusal and an exception from the call both come out as false.
QCoro::Task<bool> DeviceList::revoke(ApiClient* api, QString id) {
  if (id.isEmpty()) co_return false;
  Json body = Json::object();
  body["id"] = toUtf8(id);
  try {
    const ApiResponse response = co_await api->post(QStringLiteral("/api/revoke_device"), std::move(body));
    co_return response.succeeded();
  } catch (...) {
    co_return false;
  }
}

QCoro::Task<bool> DeviceList::revokeDevice(QString id) {
  QPointer<DeviceList> self(this);
  const bool revoked = co_await revoke(client_, id);
  if (revoked && self) self->removeDevice(id);
  co_return revoked;
}

QCoro::Task<int> DeviceList::revokeAllOtherDevices() {
  const QList<DeviceModel>* devices = value().valueOrNull();
  if (!devices) co_return 0;
  // A copy of its own is needed: removeDevice replaces the held value during the loop, and the
  // list may disappear altogether.
  const QList<DeviceModel> others = revocableDevices(*devices);
  QPointer<DeviceList> self(this);
  // Read before the first await, since client_ cannot be reached once the list is destroyed and
  // the loop still goes on.
  ApiClient* api = client_;
  int revoked = 0;
  for (const DeviceModel& device : others) {
    const bool done = co_await revoke(api, device.id);
    if (!done) continue;
    ++revoked;
    if (self) self->removeDevice(device.id);
  }
  co_return revoked;
}

void DeviceList::removeDevice(const QString& id) {
  const QList<DeviceModel>* devices = value().valueOrNull();
  if (id.isEmpty() || !devices) return;
  QList<DeviceModel> kept;
  for (const DeviceModel& device : *devices) {
    if (device.id != id) kept << device;
  }
  // An id that matches nothing leaves the size equal, and setValue is not called for an unchanged
  // list.
  if (kept.size() != devices->size()) setValue(Value::data(std::move(kept)));
}

}  // namespace quorvel
