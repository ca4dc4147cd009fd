#pragma once
// AppInfoEntity: the core service's record of the running application.
//
//   format()   "<name> v<version> (<buildNumber>) [<environment>]\n
//               <release> release\n<operatingSystem> [<operatingSystemVersion>]"
//   userAgent  "Tavelnix/<version> (<operatingSystem>) like ClashMeta v2ray sing-box"

#include <QString>

namespace quorvel {

enum class Release { general, googlePlay };
enum class Environment { dev, prod };

QString releaseKey(Release release);  // "general", "google-play"
QString releaseName(Release release);  // "general", "googlePlay"
// The first release whose key equals `flag`; general when none does.
Release releaseFromFlag(const QString& flag);
QString environmentName(Environment environment);
// "dev" or "prod"; anything else is prod.
Environment environmentFromName(const QString& name);

struct AppInfoEntity {
  QString name;
  QString packageName;
  QString version;
  QString buildNumber;
  Release release = Release::general;
  QString operatingSystem = QStringLiteral("windows");
  QString operatingSystemVersion;
  Environment environment = Environment::prod;

  bool operator==(const AppInfoEntity&) const = default;
  QString format() const;
  QString userAgent() const;
  QString toString() const;

  // From the running application's package information and the system.
  static AppInfoEntity current(Environment environment);
};

}  // namespace quorvel
