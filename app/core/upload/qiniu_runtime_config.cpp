/*
 * Builds an upload configuration in two layers: deployment settings fill it first, then non-empty
 * remote values replace them.
 */
#include "qiniu_runtime_config.h"

namespace quorvel {

namespace {

QString orFallback(const QString& remote, const QString& fallback) { return remote.isEmpty() ? fallback : remote; }

std::optional<QString> unlessEmpty(const QString& text) {
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

}  // namespace

QiniuRuntimeConfig qiniuConfigFor(const std::optional<AppConfigModel>& remote, const DeploymentSettings& deployment) {
  QiniuRuntimeConfig config;
  config.accessKey = deployment.storageAccessKey;
  config.secretKey = deployment.storageSecretKey;
  config.bucket = deployment.storageBucket;
  config.domain = deployment.storageDomain;
  config.httpsDomain = deployment.storageHttpsDomain;
  config.uploadUrl = deployment.storageUploadUrl;
  // What is set so far is both the full result without a remote configuration and the fallback for
  // the fields below.
  if (!remote) return config;
  config.accessKey = orFallback(remote->qnAk, config.accessKey);
  config.secretKey = orFallback(remote->qnSk, config.secretKey);
  config.bucket = orFallback(remote->qnBucket, config.bucket);
  config.domain = orFallback(remote->qnDomain, config.domain);
  config.httpsDomain = orFallback(remote->qnDomainHttps, config.httpsDomain);
  // An empty remote text becomes "no value", so a ready token that is present is never empty.
  config.readyToken = unlessEmpty(remote->qnUploadToken);
  config.keyPrefix = unlessEmpty(remote->qnUploadPrefix);
  return config;
}

}  // namespace quorvel
