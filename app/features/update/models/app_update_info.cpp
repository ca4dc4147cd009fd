/*
 * Reads the answer to the update check and renders it as text. Missing keys mean no update, no
 * force and empty texts, so an empty object is a valid answer.
 */
#include "app_update_info.h"

namespace quorvel {

namespace {

// true for the boolean true or the number 1; anything else is false.
bool flagOf(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value) return false;
  if (value->is_boolean()) return value->get<bool>();
  // Comparing as double treats 1 and 1.0 alike; 0 and 2 are false.
  if (value->is_number()) return value->get<double>() == 1.0;
  return false;
}

// The fallback stands in for a missing key only, not for a value that is present but empty.
QString textOr(const Json& object, std::string_view key, const QString& fallback) {
  const Json* value = member(object, key);
  return value ? textForm(*value) : fallback;
}

}  // namespace

AppUpdateInfo AppUpdateInfo::fromJson(const Json& object) {
  AppUpdateInfo info;
  info.hasUpdate = flagOf(object, "has_update");
  info.forceUpdate = flagOf(object, "force_update");
  info.latestVersion = textOr(object, "latest_version", QString());
  info.downloadUrl = textOr(object, "download_url", QString());
  // Stays unset without the key, so an absent changelog differs from an empty one under operator==
  // and prints as "null".
  if (const Json* changelog = member(object, "changelog")) info.changelog = textForm(*changelog);
  return info;
}

QString AppUpdateInfo::toString() const {
  auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  return QStringLiteral("AppUpdateInfo(hasUpdate: ") + flag(hasUpdate) + QStringLiteral(", forceUpdate: ") +
         flag(forceUpdate) + QStringLiteral(", latestVersion: ") + latestVersion + QStringLiteral(", downloadUrl: ") +
         downloadUrl + QStringLiteral(", changelog: ") + changelog.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

}  // namespace quorvel
