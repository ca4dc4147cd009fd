/*
 * Supplies the real uploader behind FeedbackImages: it fetches the configuration, works out
 * storage and key, and sends the file. Each failure becomes an empty result, which
 * FeedbackImages::upload() marks as failed.
 */
#include "feedback_upload.h"

#include "app/core/upload/qiniu_runtime_config.h"
#include "app/core/upload/qiniu_uploader.h"
#include "app/features/auth/state/auth.h"
#include "app/features/update/state/app_config.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "orv_singbox_plugin/core/utils/async.h"

namespace quorvel {

// No clock is passed, so file names take the system time.
FeedbackImages::FeedbackImages(AppScope& scope) : FeedbackImages(feedbackUpload(scope), scope.watch<Auth>()) {}

// The configuration is asked for afresh for every picture: a ready upload
// token belongs to the account signed in now and lives an hour.
FeedbackImages::Upload feedbackUpload(AppScope& scope) {
  // The scope is held by reference and used again after the waits, so it must outlive every
  // upload.
  return [&scope](QString file, QString name) -> QCoro::Task<std::optional<QString>> {
    const Logger log(QStringLiteral("FeedbackUpload"));
    // Held in the coroutine, so the configuration object survives the fetch.
    std::shared_ptr<AppConfig> config = scope.watch<AppConfig>();
    std::optional<AppConfigModel> remote;
    try {
      std::optional<AppConfigModel> fetched = co_await config->fetch();
      remote = std::move(fetched);
    } catch (...) {
      log.warning(QStringLiteral("no configuration for the upload"),
                  QString::fromStdString(errorText(std::current_exception())));
      co_return std::nullopt;
    }
    const QiniuRuntimeConfig storage = qiniuConfigFor(remote, scope.get<DeploymentSettings>());
    // Without a configured prefix, "17_shot.png" is stored as "feedback/17_shot.png".
    const QString key = storage.keyPrefix ? storage.keyFor(name) : QStringLiteral("feedback/") + name;
    Result<UploadResult, QString> result = co_await scope.get<QiniuUploader>().uploadFile(storage, file, key);
    if (!result.ok()) co_return std::nullopt;
    log.info(QStringLiteral("Qiniu uploaded: ") + result.value().url);
    co_return result.value().url;
  };
}

}  // namespace quorvel
