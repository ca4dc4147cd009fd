#pragma once
// DeviceList: the devices signed in to the account ("/api/device_list"), in
// the service's order, as loading, the list, or the text to show when there
// is none (the service's message, else "加载失败，请稍后重试"). Held by the
// device-management screen (scope.watch<DeviceList>()): every visit starts
// empty and loads again.
//
//   fetch()                  asks for the list; it replaces the one shown
//   revokeDevice(id)         POST "/api/revoke_device" {"id"}: true and the
//                            device gone from the list when the service agreed;
//                            false (list unchanged) otherwise, and at once
//                            without a call for a device without an id
//   revokeAllOtherDevices()  signs out, one after another, the devices that
//                            revocableDevices gives at the start (none unless
//                            exactly one device is this one); a refusal does
//                            not stop the others; gives how many the service
//                            signed out
//   removeDevice(id)         drops every device with that id (not "")
//
// The revokes carry on when the list goes away meanwhile (the user asked for
// them); only the list's own update is skipped then.

#include "app/core/network/reply_list.h"
#include "app/features/devices/models/device_model.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

class DeviceList : public ReplyList<DeviceModel> {
 public:
  explicit DeviceList(AppScope& scope);
  explicit DeviceList(ApiClient& api);

  QCoro::Task<> fetch();
  QCoro::Task<bool> revokeDevice(QString id);
  QCoro::Task<int> revokeAllOtherDevices();
  void removeDevice(const QString& id);

 private:
  static QCoro::Task<bool> revoke(ApiClient* api, QString id);

  ApiClient* client_;
};

}  // namespace quorvel
