/*
 * Collects the machine's id, name and system name, from the registry and a DNS name lookup on
 * Windows and from files under /etc and Qt elsewhere. query() reports success whatever it found,
 * so callers must expect empty fields.
 */
#include "device_data.h"

#include <QFile>
#include <QHostInfo>
#include <QSysInfo>

#ifdef _WIN32
#include "device_data_win32.h"
#endif

namespace quorvel {

namespace {

#ifdef _WIN32
QString registryText(const wchar_t* key, const wchar_t* name) {
  return QString::fromStdWString(win32::machineRegistryText(key, name));
}

QString computerDnsName() { return QString::fromStdWString(win32::computerDnsName()); }
#else
QString fileText(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll());
}

QString osReleaseName() {
  QString pretty, name;
  for (const QString& line : fileText(QStringLiteral("/etc/os-release")).split(QLatin1Char('\n'))) {
    auto value = [&line](int prefix) {
      QString v = line.mid(prefix).trimmed();
      // Strips one pair of matching quotes, so "Some Linux" loses its quotes. The size test keeps
      // a lone quote character from being taken as both ends.
      if (v.size() >= 2 && (v.startsWith(QLatin1Char('"')) || v.startsWith(QLatin1Char('\''))) && v.back() == v.front())
        v = v.mid(1, v.size() - 2);
      return v;
    };
    // The numbers are the prefix lengths: 12 for PRETTY_NAME= and 5 for NAME=. If a key is
    // repeated, its last line wins.
    if (line.startsWith(QStringLiteral("PRETTY_NAME="))) pretty = value(12);
    if (line.startsWith(QStringLiteral("NAME="))) name = value(5);
  }
  return pretty.isEmpty() ? name : pretty;
}
#endif

}  // namespace

Result<DeviceData, QString> SystemDeviceData::query() const {
  DeviceData data;
#ifdef _WIN32
  data.machineId = registryText(L"SOFTWARE\\Microsoft\\SQMClient", L"MachineId");
  data.computerName = computerDnsName();
  data.productName = registryText(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"ProductName");
  // Missing or non-numeric text gives 0, which leaves the product name alone.
  const int build = registryText(L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentBuildNumber").toInt();
  // Windows 11 still calls itself Windows 10 in this value, and its builds start at 22000. Build
  // 22631 thus turns "Windows 10 Pro" into "Windows 11 Pro".
  if (build > 21999) data.productName.replace(QStringLiteral("10"), QStringLiteral("11"));
#else
  data.machineId = fileText(QStringLiteral("/etc/machine-id")).trimmed();
  data.computerName = QSysInfo::machineHostName();
  data.productName = osReleaseName();
#endif
  return Result<DeviceData, QString>::success(data);
}

std::optional<QString> SystemDeviceData::localHostName() const {
  QString name = QHostInfo::localHostName();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace quorvel
