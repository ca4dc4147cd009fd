/*
 * Locates the JSON file of deployment values and loads it. load() parses the whole file, then
 * passes the keys one by one through a Reader, which keeps the first error and turns later reads
 * into no-ops, so the calls need no check in between. The caller receives either a complete set of
 * settings or that one error text, never a partly filled struct.
 */
#include "deployment_settings.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

using nlohmann::json;

// Refers to the parsed document without owning it, so it must not outlive the document. An empty
// error means that all reads so far succeeded.
struct Reader {
  const json& doc;
  QString file;
  QString error;

  // An absent key and a null both count as missing. An empty string is refused, but one of spaces
  // passes. The type is tested before get_ref(), which throws on a value of another type.
  void text(const char* key, QString& out) {
    if (!error.isEmpty()) return;
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) {
      error = QStringLiteral("deployment settings %1: missing value \"%2\"").arg(file, QLatin1String(key));
    } else if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
      error = QStringLiteral("deployment settings %1: \"%2\" must be a non-empty text").arg(file, QLatin1String(key));
    } else {
      out = QString::fromStdString(it->get<std::string>());
    }
  }

  void list(const char* key, QStringList& out) {
    if (!error.isEmpty()) return;
    auto it = doc.find(key);
    if (it == doc.end() || it->is_null()) {
      error = QStringLiteral("deployment settings %1: missing value \"%2\"").arg(file, QLatin1String(key));
      return;
    }
    // An empty array is refused like a wrong type. The items are all tested before one is
    // appended, so ["a", 5] fails without leaving "a" in the output.
    bool ok = it->is_array() && !it->empty();
    if (ok) {
      for (const auto& item : *it) ok = ok && item.is_string();
    }
    if (!ok) {
      error = QStringLiteral("deployment settings %1: \"%2\" must be a list of texts").arg(file, QLatin1String(key));
      return;
    }
    for (const auto& item : *it) out << QString::fromStdString(item.get<std::string>());
  }
};

}  // namespace

Result<DeploymentSettings, QString> DeploymentSettings::load(const QString& path) {
  using R = Result<DeploymentSettings, QString>;
  QFile file(path);
  if (!file.exists()) return R::failure(QStringLiteral("deployment settings %1: file not found").arg(path));
  if (!file.open(QIODevice::ReadOnly)) {
    return R::failure(QStringLiteral("deployment settings %1: cannot read (%2)").arg(path, file.errorString()));
  }
  QByteArray bytes = file.readAll();
  json doc;
  try {
    // The parser gets the exact byte range, so it does not depend on a terminating zero. An empty
    // file also ends in the parse error below.
    doc = json::parse(bytes.constData(), bytes.constData() + bytes.size());
  } catch (const json::parse_error& e) {
    // The parser's message names the position only, never the content.
    return R::failure(QStringLiteral("deployment settings %1: malformed JSON at byte %2").arg(path).arg(e.byte));
  }
  // Tested here so that a file holding, say, an array is reported as such and not as lacking its
  // first key.
  if (!doc.is_object()) return R::failure(QStringLiteral("deployment settings %1: not a JSON object").arg(path));

  DeploymentSettings s;
  Reader r{doc, path, {}};
  // The order of these calls decides which problem is reported when a file has several.
  r.text("service_base_url", s.serviceBaseUrl);
  r.text("app_key", s.appKey);
  r.text("signing_secret", s.signingSecret);
  r.text("response_key", s.responseKey);
  r.text("response_iv", s.responseIv);
  r.text("analytics_key", s.analyticsKey);
  r.text("controller_secret", s.controllerSecret);
  r.text("doh_url", s.dohUrl);
  r.list("doh_addresses", s.dohAddresses);
  r.text("dns_resolver", s.dnsResolver);
  r.text("direct_dns_resolver", s.directDnsResolver);
  r.text("connectivity_check_url", s.connectivityCheckUrl);
  r.text("storage_access_key", s.storageAccessKey);
  r.text("storage_secret_key", s.storageSecretKey);
  r.text("storage_bucket", s.storageBucket);
  r.text("storage_domain", s.storageDomain);
  r.text("storage_https_domain", s.storageHttpsDomain);
  r.text("storage_upload_url", s.storageUploadUrl);
  r.text("default_website_host", s.defaultWebsiteHost);
  r.text("invite_bridge_object", s.inviteBridgeObject);
  r.text("invite_bridge_handler", s.inviteBridgeHandler);
  if (r.error.isEmpty()) {
    // The one optional key: absent or null leaves distributionChannel unset, while an empty string
    // is accepted and counts as set.
    auto it = doc.find("distribution_channel");
    if (it != doc.end() && !it->is_null()) {
      if (!it->is_string()) {
        r.error = QStringLiteral("deployment settings %1: \"distribution_channel\" must be a text").arg(path);
      } else {
        s.distributionChannel = QString::fromStdString(it->get<std::string>());
      }
    }
  }
  if (!r.error.isEmpty()) return R::failure(r.error);
  return R::success(std::move(s));
}

QString DeploymentSettings::resolvePath(const QStringList& arguments, const QString& executableDir) {
  // Starts at 1 because argument 0 is the program. The first match wins, and a final
  // "--deployment" with no value after it is passed over in favour of the environment.
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QStringLiteral("--deployment") && i + 1 < arguments.size()) return arguments[i + 1];
    // 13 is the length of "--deployment=", so "--deployment=a.json" gives "a.json".
    if (a.startsWith(QStringLiteral("--deployment="))) return a.mid(13);
  }
  QString fromEnv = qEnvironmentVariable("QUORVEL_DEPLOYMENT");
  // A variable that is set but empty is treated as unset.
  if (!fromEnv.isEmpty()) return fromEnv;
  return QDir(executableDir).filePath(QStringLiteral("deployment.json"));
}

}  // namespace quorvel
