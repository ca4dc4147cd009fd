#pragma once
// AppUpdateInfo: the service's answer to the update check.
//
//   has_update / force_update   true for the boolean true or the number 1
//                               only (the text "1" is false)
//   latest_version, download_url  the value's text form, "" when absent
//   changelog                   the value's text form; absent stays absent

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QString>

#include <optional>

namespace quorvel {

struct AppUpdateInfo {
  bool hasUpdate = false;
  bool forceUpdate = false;
  QString latestVersion;
  QString downloadUrl;
  std::optional<QString> changelog;

  bool operator==(const AppUpdateInfo&) const = default;

  static AppUpdateInfo fromJson(const Json& object);
  // "AppUpdateInfo(hasUpdate: true, forceUpdate: false, latestVersion: 1.2.0, ...)"
  QString toString() const;
};

}  // namespace quorvel
