#pragma once
// The parts of the device-management screen, each drawn from the values it
// is given:
//
//   DeviceLimitCard    "设备限制" and below it the service's rule: a small
//                      spinner while it loads, the text (or "加载中..." when
//                      it is empty), or why it failed in red selectable text
//                      with "重试"
//   CurrentDeviceCard  this device: the platform icon, its name ("未知设备"
//                      when the list flags none), "最近登录: " with the time
//                      or "--", and the badge "当前设备"
//   DeviceRow          another device: icon, name, "最近登录: " and, when it
//                      may be signed out, the bordered button "删除设备"
//
// Icons by platform: android a smartphone, ios the other phone, macos a
// laptop, windows and linux a monitor, unknown the generic devices icon.

#include "app/features/devices/models/device_model.h"

#include "orv_singbox_plugin/core/utils/async_value.h"

#include <QFrame>

#include <optional>

class QLabel;
class QPushButton;

namespace quorvel {

class InlineState;

QString devicePlatformIcon(DevicePlatform platform);

class DeviceLimitCard : public QFrame {
  Q_OBJECT
 public:
  explicit DeviceLimitCard(QWidget* parent = nullptr);

  void display(const AsyncValue<QString>& rule);
  InlineState* state() const { return state_; }
  QString ruleText() const;

 signals:
  void retry();

 private:
  InlineState* state_;
  QLabel* rule_;
};

class CurrentDeviceCard : public QFrame {
  Q_OBJECT
 public:
  explicit CurrentDeviceCard(const std::optional<DeviceModel>& device, QWidget* parent = nullptr);

  QString name() const;
  QString lastSeen() const;
  QString iconName() const { return icon_; }

 private:
  QString icon_;
  QLabel* name_;
  QLabel* lastSeen_;
};

class DeviceRow : public QFrame {
  Q_OBJECT
 public:
  DeviceRow(const DeviceModel& device, bool deletable, QWidget* parent = nullptr);

  const DeviceModel& device() const { return device_; }
  QString name() const;
  QString lastSeen() const;
  QString iconName() const { return icon_; }
  // "删除设备", or nullptr when the device may not be signed out.
  QPushButton* deleteButton() const { return delete_; }

 signals:
  void deleteAsked();

 private:
  DeviceModel device_;
  QString icon_;
  QLabel* name_;
  QLabel* lastSeen_;
  QPushButton* delete_ = nullptr;
};

}  // namespace quorvel
