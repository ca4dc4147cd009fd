#pragma once
// DeploymentSettings: the values supplied with a deployment (service origin,
// keys, resolvers, storage defaults, ...), read from a JSON file:
// `--deployment PATH`, else $QUORVEL_DEPLOYMENT, else "deployment.json" beside
// the executable. Nothing here is compiled in. Error texts name the file and
// the key but never a value.

#include "common/result/result.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace quorvel {

struct DeploymentSettings {
  QString serviceBaseUrl;
  QString appKey;
  QString signingSecret;
  QString responseKey;
  QString responseIv;
  QString analyticsKey;
  QString controllerSecret;
  QString dohUrl;
  QStringList dohAddresses;
  QString dnsResolver;
  QString directDnsResolver;
  QString connectivityCheckUrl;
  QString storageAccessKey;
  QString storageSecretKey;
  QString storageBucket;
  QString storageDomain;
  QString storageHttpsDomain;
  QString storageUploadUrl;
  QString defaultWebsiteHost;
  QString inviteBridgeObject;
  QString inviteBridgeHandler;
  std::optional<QString> distributionChannel;

  // Reads and checks the file. The failure is one line naming the file and,
  // where it applies, the key.
  static Result<DeploymentSettings, QString> load(const QString& path);
  // The file to read for these command-line arguments and environment.
  static QString resolvePath(const QStringList& arguments, const QString& executableDir);
};

}  // namespace quorvel
