#pragma once
// QiniuUploader: puts a file into the object storage and gives its public
// address. One shared instance: scope.get<QiniuUploader>().
//
//   Result<UploadResult, QString> r =
//       co_await scope.get<QiniuUploader>().uploadFile(config, path, config.keyFor(QStringLiteral("shot.png")));
//   if (r.ok()) use(r.value().url); else show(r.error());
//
// The token is the config's ready token, used as it is, or else one signed here
// from the access and secret keys for "<bucket>:<key>", valid for an hour.
// Files up to 4 MB go in one form upload (multipart/form-data POST of "token",
// "key" and "file" to the upload address); larger ones by the multipart upload
// (v2): init, parts of 4 MB with at most five part requests in flight, each
// part read from the file only when it is sent, then complete; every request
// carries "Authorization: UpToken <token>" and goes to the upload address as
// the host. Success is the stored object's key and hash and its public address
// (qiniuPublicAddress on the config's https domain, else its domain).
//
// The requests go through this class's own QNetworkAccessManager: no service
// headers, no bearer token. Every failure comes back as a one-line reason (the
// storage's status and error text, or what went wrong here); nothing raises.
// Log lines: "[Qiniu] start upload key=<key> size=<bytes>", "[Qiniu] upload
// done key=<key> hash=<hash>" and "[Qiniu] upload error: <reason>"; neither the
// token nor a key of the storage is ever logged.

#include "qiniu_runtime_config.h"

#include "common/result/result.h"

#include <qcoro/qcorotask.h>

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace quorvel {

struct UploadResult {
  QString url;   // the public address
  QString key;   // the stored object's key, as it is
  QString hash;  // the storage's hash (qetag) of the content
  bool operator==(const UploadResult&) const = default;
};

class QiniuUploader {
 public:
  static constexpr qint64 kPartSize = 4 * 1024 * 1024;  // also the largest form upload
  static constexpr int kMaxPartsInFlight = 5;

  // The clock gives the unix seconds a locally signed token's deadline counts
  // from (the system clock when none).
  explicit QiniuUploader(std::function<qint64()> now = {});
  ~QiniuUploader();
  QiniuUploader(const QiniuUploader&) = delete;
  QiniuUploader& operator=(const QiniuUploader&) = delete;

  QCoro::Task<Result<UploadResult, QString>> uploadFile(QiniuRuntimeConfig config, QString filePath, QString key);

  // The longest wait for a request's next byte (60 s unless set).
  void setTransferTimeout(std::chrono::milliseconds timeout);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace quorvel
