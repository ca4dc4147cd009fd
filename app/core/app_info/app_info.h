#pragma once
// AppInfo: the application's own identity, built by loadAppInfo() at start-up
// (stage "app info") and kept in AppInfoHolder (read by the About screen).

#include "orv_singbox_plugin/core/utils/json_lenient.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class QWindow;

namespace quorvel {

enum class DeviceType { phone, tablet, desktop };

QString deviceTypeName(DeviceType type);  // "phone", "tablet", "desktop"

// From the shortest logical side: >= 900 desktop, >= 600 tablet, else phone.
// A side that is not a number counts as the height.
DeviceType deviceTypeForLogicalSize(double width, double height);
// The first window of the application (phone when there is none).
DeviceType currentDeviceType();

struct AppInfo {
  QString appName;
  QString packageName;
  QString version;
  QString buildNumber;
  QString platform = QStringLiteral("windows");
  DeviceType deviceType = DeviceType::desktop;

  bool operator==(const AppInfo&) const = default;
  QString toString() const;
  Json toJson() const;
};

// The application's package information: display name, package identifier,
// version and build number.
struct PackageInfo {
  QString appName;
  QString packageName;
  QString version;
  QString buildNumber;
  static PackageInfo current();
};

QCoro::Task<AppInfo> loadAppInfo();

class AppInfoHolder : public StateHolder<std::optional<AppInfo>> {
 public:
  void set(AppInfo info) { setValue(std::move(info)); }
};

}  // namespace quorvel
