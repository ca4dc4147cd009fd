#pragma once
// DeviceInfo: the installation's device id and device name, kept in the
// preference store under "device_unique_id" and "device_display_name".
//
// ensureInitialized() runs once per process (start-up stage "device info"):
// a stored id is used unchanged; otherwise one is made from the device data:
//   key = machine id + "|" + computer name
//   id  = "fx_" + hash30(key) + "_" + key length in UTF-16 code units
// The name is remade whenever the stored one is empty.

#include "platform/device_data/device_data.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "platform/preference_store/preference_store.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorvel {

class DeviceInfo {
 public:
  static constexpr const char* kIdKey = "device_unique_id";
  static constexpr const char* kNameKey = "device_display_name";

  explicit DeviceInfo(AppScope& scope);
  DeviceInfo(PreferenceStore* store, std::shared_ptr<DeviceDataSource> source);

  QCoro::Task<> ensureInitialized();

  // Absent until ensureInitialized has run (callers use "default_device_id").
  const std::optional<QString>& deviceId() const { return deviceId_; }
  // The device name, or the fallback name when none is known.
  QString deviceName() const;

  // Deterministic 30-bit hash (FNV-1a over the UTF-8 bytes, folded to 30
  // bits): the same text gives the same value on every run and machine.
  static quint32 hash30(const QString& text);
  // "" when the device data cannot be read.
  QString makeDeviceId() const;
  QString makeDeviceName() const;

 private:
  QString fallbackName() const;
  std::optional<QString> storedText(const char* key) const;

  AppScope* scope_ = nullptr;
  PreferenceStore* store_ = nullptr;
  std::shared_ptr<DeviceDataSource> source_;
  std::optional<QString> deviceId_;
  std::optional<QString> deviceName_;
};

}  // namespace quorvel
