#pragma once
// QiniuRuntimeConfig: what an upload to the object storage needs, put together
// from the remote configuration and the deployment's storage settings.
//
//   QiniuRuntimeConfig config = qiniuConfigFor(remoteConfig, deployment);
//   co_await scope.get<QiniuUploader>().uploadFile(config, path, config.keyFor(name));
//
// Without a remote configuration every field is the deployment's. With one,
// each field is the remote value, and an empty remote value falls back to the
// deployment's field by field (an empty "qn_bucket" must not leave uploads
// without a bucket). The upload address is always the deployment's
// storage_upload_url: uploads never ask the storage for its upload hosts.
// The ready token ("qn_upload_token", issued by the service for the signed-in
// account) and its key prefix ("qn_upload_prefix") come from the remote
// configuration only.
//
// The secret key is held here only to sign a token when no ready one was
// given; nothing here turns a config into text.

#include "app/features/update/models/app_config_model.h"
#include "orv_singbox_plugin/core/model/deployment_settings.h"

#include <QString>

#include <optional>

namespace quorvel {

struct QiniuRuntimeConfig {
  QString accessKey;
  QString secretKey;
  QString bucket;
  QString domain;
  QString httpsDomain;
  QString uploadUrl;
  std::optional<QString> readyToken;  // used as it is: nothing is signed then
  std::optional<QString> keyPrefix;   // the prefix the ready token is scoped to

  // `name` under the key prefix (as it is without one).
  QString keyFor(const QString& name) const { return keyPrefix.value_or(QString()) + name; }

  bool operator==(const QiniuRuntimeConfig&) const = default;
};

QiniuRuntimeConfig qiniuConfigFor(const std::optional<AppConfigModel>& remote, const DeploymentSettings& deployment);

}  // namespace quorvel
