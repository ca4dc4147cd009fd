/*
 * Builds the record of the running application and renders it, and its enums, as text. A release
 * has two spellings: the key, which flags are matched against, and the name, which appears in the
 * texts. current() takes what QCoreApplication holds at that moment, so the application's name,
 * version and domain must be set before it is called.
 */
#include "app_info_entity.h"

#include <QCoreApplication>
#include <QSysInfo>

namespace quorvel {

namespace {
// The release flag of the build configuration; empty in every build we ship.
const QString kReleaseFlag;
}  // namespace

QString releaseKey(Release release) {
  return release == Release::googlePlay ? QStringLiteral("google-play") : QStringLiteral("general");
}
QString releaseName(Release release) {
  return release == Release::googlePlay ? QStringLiteral("googlePlay") : QStringLiteral("general");
}
// Compares through releaseKey(), so the two functions cannot drift apart: "google-play" matches,
// while the display name "googlePlay" does not and gives general.
Release releaseFromFlag(const QString& flag) {
  for (Release r : {Release::general, Release::googlePlay}) {
    if (releaseKey(r) == flag) return r;
  }
  return Release::general;
}
QString environmentName(Environment environment) {
  return environment == Environment::dev ? QStringLiteral("dev") : QStringLiteral("prod");
}
// The comparison is case-sensitive, so "Dev" gives prod.
Environment environmentFromName(const QString& name) {
  return name == QStringLiteral("dev") ? Environment::dev : Environment::prod;
}

// For version 1.2.0, build 1, a general release in prod, the first line ends in "v1.2.0 (1)
// [prod]" and the second is "general release". The package name is left out; toString() has it.
QString AppInfoEntity::format() const {
  return name + QStringLiteral(" v") + version + QStringLiteral(" (") + buildNumber + QStringLiteral(") [") +
         environmentName(environment) + QStringLiteral("]\n") + releaseName(release) + QStringLiteral(" release\n") +
         operatingSystem + QStringLiteral(" [") + operatingSystemVersion + QLatin1Char(']');
}

QString AppInfoEntity::userAgent() const {
  return QStringLiteral("Tavelnix/") + version + QStringLiteral(" (") + operatingSystem +
         QStringLiteral(") like ClashMeta v2ray sing-box");
}

QString AppInfoEntity::toString() const {
  return QStringLiteral("AppInfoEntity(name: ") + name + QStringLiteral(", packageName: ") + packageName +
         QStringLiteral(", version: ") + version + QStringLiteral(", buildNumber: ") + buildNumber +
         QStringLiteral(", release: ") + releaseName(release) + QStringLiteral(", operatingSystem: ") +
         operatingSystem + QStringLiteral(", operatingSystemVersion: ") + operatingSystemVersion +
         QStringLiteral(", environment: ") + environmentName(environment) + QLatin1Char(')');
}

AppInfoEntity AppInfoEntity::current(Environment environment) {
  AppInfoEntity e;
  e.name = QCoreApplication::applicationName();
  const QString domain = QCoreApplication::organizationDomain();
  // Qt reports an unset organization domain as an empty string, not as an error, hence the
  // fallback.
  e.packageName = domain.isEmpty() ? QStringLiteral("com.quorvel.app") : domain;
  e.version = QCoreApplication::applicationVersion();
  e.buildNumber = QStringLiteral("1");
  e.release = releaseFromFlag(kReleaseFlag);
  e.operatingSystem = QStringLiteral("windows");
  e.operatingSystemVersion = QSysInfo::prettyProductName();
  e.environment = environment;
  return e;
}

}  // namespace quorvel
