#pragma once
// DeviceManagementScreen ("/device-management", "设备管理"): the service's
// device limit (DeviceLimitCard), "当前设备" with this device's card, "其他设备"
// with a row per other device, and "退出所有设备".
//
// Its first show asks for the device list (a new list each visit) and for the
// limit text unless the run has it. While the list loads the screen shows a
// spinner; a failed list shows why with "重试", which asks again for the list
// and for a limit text that failed too. An empty list shows this device as
// "未知设备" and no others.
//
// Devices are offered for signing out only when the list flags exactly one
// of them as this device (see revocableDevices):
//   "删除设备"      asks "确定要删除设备 "<name>" 吗？" ("删除" in red), then
//                  "正在删除设备..." until the service answers: "已删除设备
//                  "<name>"" and the row gone, or the red "删除失败，请稍后重试"
//   "退出所有设备"  shown when there is a device to sign out; asks "确定要退出
//                  所有其他设备吗？这将影响 N 台设备。" ("确定" in red), then
//                  "正在退出设备..." until every device was asked: the green
//                  "已退出 N 台设备" with the number the service signed out;
//                  the refused ones stay listed

#include "app/features/devices/models/device_model.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <memory>
#include <optional>

class QPushButton;
class QVBoxLayout;

namespace quorvel {

class CurrentDeviceCard;
class DeviceLimitCard;
class DeviceList;
class DeviceRow;
class DeviceRule;
class Router;
class StateView;

class DeviceManagementScreen : public QWidget {
  Q_OBJECT
 public:
  DeviceManagementScreen(Router& router, AppScope& scope, QWidget* parent = nullptr);
  ~DeviceManagementScreen() override;

  StateView* state() const { return state_; }
  DeviceLimitCard* limitCard() const { return limit_; }
  CurrentDeviceCard* currentCard() const;
  QWidget* othersSection() const { return others_; }
  QList<DeviceRow*> rows() const;
  QPushButton* signOutAllButton() const { return signOutAll_; }

  void deleteDevice(const DeviceModel& device);
  void signOutAllOthers();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void load();
  void refresh();
  void rebuild(const QList<DeviceModel>& devices);
  QWidget* dialogScreen();

  Router& router_;
  std::shared_ptr<DeviceList> list_;
  DeviceRule& rule_;
  StateView* state_;
  DeviceLimitCard* limit_;
  QVBoxLayout* current_;
  QWidget* others_;
  QVBoxLayout* rows_;
  QPushButton* signOutAll_;
  std::optional<QList<DeviceModel>> shown_;
  bool asked_ = false;
};

}  // namespace quorvel
