#pragma once
// FeedbackImages: the screenshots attached to the report being written (at
// most four), kept while the feedback screen is closed and opened again,
// emptied after a report was sent and whenever the signed-in account changes
// (the next user never sends the previous one's screenshots).
//
// attach() adds a picked file and uploads it at once under
// "<ms since the epoch>_<file name>" (the upload adds the storage prefix);
// the picture is dimmed while it uploads and then holds its address, or is
// marked failed (retry() uploads it again). Every change addresses a picture
// by its id, so removing one while another uploads leaves the other intact;
// an upload whose picture was removed is dropped.
//
// Process-lifetime: scope.get<FeedbackImages>().

#include "app/features/feedback/models/feedback_image_item.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace quorvel {

class Auth;

class FeedbackImages : public StateHolder<QList<FeedbackImageItem>> {
 public:
  static constexpr int maxImages = 4;
  // Uploads `file` under a key ending in `name`; the public address, or
  // nothing when the upload failed (the reason is the uploader's to log).
  using Upload = std::function<QCoro::Task<std::optional<QString>>(QString file, QString name)>;
  using Clock = std::function<qint64()>;  // ms since the epoch

  explicit FeedbackImages(AppScope& scope);
  FeedbackImages(Upload upload, std::shared_ptr<Auth> auth = nullptr, Clock clock = {});

  // Adds the file and starts its upload; nothing when four are attached.
  std::optional<quint64> attach(const QString& file);
  void retry(quint64 id);
  void remove(quint64 id);
  void clearAll();

  bool anyUploading() const;
  bool anyFailed() const;
  // The addresses of the uploaded pictures, in picture order.
  QStringList uploadedUrls() const;

 private:
  QCoro::Task<> upload(quint64 id);
  void change(quint64 id, const std::function<void(FeedbackImageItem&)>& edit);
  const FeedbackImageItem* find(quint64 id) const;
  void onAccount();

  Upload upload_;
  std::shared_ptr<Auth> auth_;
  Clock clock_;
  quint64 nextId_ = 1;
  std::optional<QString> account_;  // the account the pictures belong to
};

}  // namespace quorvel
