#pragma once
// DeviceDataSource: the platform's device data used for the device id and
// name.
//
//   Windows: machine id = HKLM\SOFTWARE\Microsoft\SQMClient "MachineId";
//            computer name = the fully qualified DNS name;
//            product name = HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion
//            "ProductName", "10" read as "11" on builds above 21999.
//   Linux:   machine id = /etc/machine-id; computer name = the host name;
//            product name = PRETTY_NAME (else NAME) of /etc/os-release.
// Values that cannot be read are empty texts.

#include "common/result/result.h"

#include <QString>

#include <optional>

namespace quorvel {

struct DeviceData {
  QString machineId;
  QString computerName;
  QString productName;
};

class DeviceDataSource {
 public:
  virtual ~DeviceDataSource() = default;
  // A failure carries the error text.
  virtual Result<DeviceData, QString> query() const = 0;
  // The local host name, or nothing when it cannot be read.
  virtual std::optional<QString> localHostName() const = 0;
};

class SystemDeviceData : public DeviceDataSource {
 public:
  Result<DeviceData, QString> query() const override;
  std::optional<QString> localHostName() const override;
};

}  // namespace quorvel
