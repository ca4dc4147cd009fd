/*
 * Collects the application's identity and gives it out as a value, as text or as JSON. loadAppInfo
 * takes the package fields from PackageInfo::current, which reads what was set on the Qt
 * application object, and adds the device type judged from the first top-level window. The
 * application object must therefore exist, with its name, version and domain set, before
 * loadAppInfo is called.
 */
#include "app_info.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <cmath>

#ifndef QUORVEL_BUILD_NUMBER
// Used when the build defines no number. A definition must be a quoted string, because it is
// passed to QStringLiteral below.
#define QUORVEL_BUILD_NUMBER "1"
#endif

namespace quorvel {

QString deviceTypeName(DeviceType type) {
  switch (type) {
    case DeviceType::phone: return QStringLiteral("phone");
    case DeviceType::tablet: return QStringLiteral("tablet");
    case DeviceType::desktop: return QStringLiteral("desktop");
  }
  // Reached only for a value outside the enumerators, such as one made by a cast.
  return QStringLiteral("desktop");
}

// Both limits are inclusive: 1280 x 720 has the shortest side 720 and is a tablet, 1600 x 900 is a
// desktop. When the height is not a number both comparisons are false, which gives phone.
DeviceType deviceTypeForLogicalSize(double width, double height) {
  double shortest = (std::isnan(width) || std::isnan(height)) ? height : std::min(width, height);
  if (shortest >= 900) return DeviceType::desktop;
  if (shortest >= 600) return DeviceType::tablet;
  return DeviceType::phone;
}

DeviceType currentDeviceType() {
  const auto windows = QGuiApplication::topLevelWindows();
  if (windows.isEmpty()) return DeviceType::phone;
  const QSize size = windows.first()->size();  // logical pixels
  return deviceTypeForLogicalSize(size.width(), size.height());
}

QString AppInfo::toString() const {
  return QStringLiteral("AppInfo(appName: ") + appName + QStringLiteral(", packageName: ") + packageName +
         QStringLiteral(", version: ") + version + QStringLiteral(", buildNumber: ") + buildNumber +
         QStringLiteral(", platform: ") + platform + QStringLiteral(", deviceType: ") + deviceTypeName(deviceType) +
         QLatin1Char(')');
}

Json AppInfo::toJson() const {
  Json j = Json::object();
  j["appName"] = toUtf8(appName);
  j["packageName"] = toUtf8(packageName);
  j["version"] = toUtf8(version);
  j["buildNumber"] = toUtf8(buildNumber);
  j["platform"] = toUtf8(platform);
  j["deviceType"] = toUtf8(deviceTypeName(deviceType));
  return j;
}

PackageInfo PackageInfo::current() {
  PackageInfo info;
  info.appName = QGuiApplication::applicationDisplayName();
  const QString domain = QCoreApplication::organizationDomain();
  // The organization domain serves as the package identifier; the fixed one applies only when no
  // domain was set.
  info.packageName = domain.isEmpty() ? QStringLiteral("com.quorvel.app") : domain;
  info.version = QCoreApplication::applicationVersion();
  info.buildNumber = QStringLiteral(QUORVEL_BUILD_NUMBER);
  return info;
}

// Awaits nothing itself, so the result is ready as soon as the call returns.
QCoro::Task<AppInfo> loadAppInfo() {
  const PackageInfo package = PackageInfo::current();
  AppInfo info;
  info.appName = package.appName;
  info.packageName = package.packageName;
  info.version = package.version;
  info.buildNumber = package.buildNumber;
  info.platform = QStringLiteral("windows");
  info.deviceType = currentDeviceType();
  co_return info;
}

}  // namespace quorvel
