/*
 * Sends one local file to the object storage and hands back its stored key, hash and public
 * address. planFor settles what can be decided without a request: address, size, token and bucket.
 * upload then picks a single form POST or a run of numbered parts, and adds the public address to
 * the result. The coroutines hold the shared Core by shared_ptr, so a running upload keeps its
 * network manager, clock and timeout. Failures travel back as Result strings, and upload logs
 * them.
 */
#include "qiniu_uploader.h"

#include "qiniu_answers.h"
#include "qiniu_public_address.h"
#include "qiniu_upload_token.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStringList>

#include <qcoro/qcoronetworkreply.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace quorvel {

namespace {

// Added to the clock's seconds to get the deadline of a token signed here: a clock at 1000 gives
// 4600. A ready token is not touched by it.
constexpr qint64 kTokenLifetimeSeconds = 3600;

// Built on the first call, so it does not depend on the order in which static objects are
// initialized.
const Logger& uploadLog() {
  static const Logger logger(QStringLiteral("QiniuUploader"));
  return logger;
}

// What the uploader's requests share; it outlives the uploader while an
// upload still runs.
struct Core {
  // May be empty; planFor then reads the system clock.
  std::function<qint64()> now;
  // Read each time a request is built, so a change also reaches the later requests of an upload
  // already under way.
  std::chrono::milliseconds transferTimeout{60000};
  std::unique_ptr<QNetworkAccessManager> http;

  // The manager is made on the first request, not with the uploader, so as a QObject it belongs to
  // the thread that sends that request.
  QNetworkAccessManager& client() {
    if (!http) http = std::make_unique<QNetworkAccessManager>();
    return *http;
  }
};

// One exchange with the storage: the HTTP status (0 without an answer) and
// the body, or what kept the answer away.
struct Answer {
  int status = 0;
  QByteArray body;
  QString transportError;

  // The failure text of an exchange without an HTTP answer.
  QString networkFailure() const { return QStringLiteral("network error: ") + transportError; }
};

using Upload = Result<UploadResult, QString>;

// Owns the reply until its answer has been copied out. core is not read here; holding it keeps the
// network manager, and so the reply, alive during the wait.
QCoro::Task<Answer> exchange(std::shared_ptr<Core> core, std::unique_ptr<QNetworkReply> reply) {
  co_await qCoro(reply.get()).waitForFinished();
  Answer answer;
  // The attribute is invalid when no HTTP response came, which becomes status 0. A 404 keeps its
  // status and body although Qt reports an error for it, so the caller can read the storage's own
  // error text.
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  answer.status = status.isValid() ? status.toInt() : 0;
  answer.body = reply->readAll();
  if (answer.status == 0) answer.transportError = reply->errorString();
  // A 2xx answer cut off mid-body is no answer.
  if (answer.status >= 200 && answer.status <= 299 && reply->error() != QNetworkReply::NoError) {
    // Back to 0, so that the callers' single status check covers this case too and the partial
    // body is not parsed.
    answer.status = 0;
    answer.transportError = reply->errorString();
  }
  co_return answer;
}

// An empty authorization leaves the header out, as the form upload needs: its token travels as a
// form field.
QNetworkRequest requestFor(const Core& core, const QString& url, const QByteArray& authorization = {}) {
  QNetworkRequest request{QUrl(url)};
  request.setTransferTimeout(int(core.transferTimeout.count()));
  if (!authorization.isEmpty()) request.setRawHeader("Authorization", authorization);
  return request;
}

// Paths are appended with their own leading slash, so "host//" must become "host". An address made
// only of slashes ends up empty, and planFor refuses it.
QString withoutTrailingSlash(QString url) {
  while (url.endsWith(QLatin1Char('/'))) url.chop(1);
  return url;
}

// The bucket named by a token's put policy ("" when it cannot be read).
QString bucketOfToken(const QString& token) {
  // The token has three fields separated by colons, and the last is the policy as URL-safe base64
  // of a JSON object. Another number of fields gives an empty name.
  const QStringList parts = token.split(QLatin1Char(':'));
  if (parts.size() != 3) return {};
  const QByteArray policy = QByteArray::fromBase64(parts[2].toLatin1(), QByteArray::Base64UrlEncoding);
  std::optional<Json> object = parseJsonText(std::string_view(policy.constData(), size_t(policy.size())));
  const Json* scope = object ? member(*object, "scope") : nullptr;
  if (!scope || !scope->is_string()) return {};
  // The scope is a bucket, optionally followed by a colon and a key: "photos:a/b.png" gives
  // "photos", and "photos" alone is returned whole.
  return fromUtf8(scope->get_ref<const std::string&>()).section(QLatin1Char(':'), 0, 0);
}

// Makes a name fit inside a quoted header value: a double quote would end the value early and a
// line break would start a new header line. The name a"b.png is sent as a'b.png.
QByteArray quotedFileName(const QString& name) {
  QByteArray bytes = name.toUtf8();
  bytes.replace('"', "'");
  bytes.replace('\r', ' ');
  bytes.replace('\n', ' ');
  return bytes;
}

QHttpPart textPart(const QByteArray& name, const QByteArray& value) {
  QHttpPart part;
  part.setRawHeader("Content-Disposition", "form-data; name=\"" + name + "\"");
  part.setBody(value);
  return part;
}

// The form upload: one POST of the whole file.
QCoro::Task<Upload> formUpload(std::shared_ptr<Core> core, QString uploadUrl, QString token, QString filePath,
                               QString key, QString mimeType) {
  QFile file(filePath);
  if (!file.open(QIODevice::ReadOnly))
    co_return Upload::failure(QStringLiteral("cannot read the file: ") + file.errorString());
  // The whole content is held in memory, which is acceptable because upload sends only files
  // planned at kPartSize or less this way.
  const QByteArray content = file.readAll();
  file.close();

  auto form = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
  form->append(textPart("token", token.toUtf8()));
  form->append(textPart("key", key.toUtf8()));
  QHttpPart filePart;
  filePart.setRawHeader("Content-Disposition", "form-data; name=\"file\"; filename=\"" +
                                                   quotedFileName(QFileInfo(filePath).fileName()) + "\"");
  filePart.setRawHeader("Content-Type", mimeType.toLatin1());
  filePart.setBody(content);
  form->append(filePart);

  std::unique_ptr<QNetworkReply> reply(core->client().post(requestFor(*core, uploadUrl), form.get()));
  // The request reads from the form while it is being sent, so the form must live as long as the
  // reply. As the reply's child it is deleted together with it.
  form.release()->setParent(reply.get());
  Answer answer = co_await exchange(core, std::move(reply));
  if (answer.status == 0) co_return Upload::failure(answer.networkFailure());
  Result<QiniuStoredAnswer, QString> stored = readQiniuStoredAnswer(answer.status, answer.body);
  if (!stored.ok()) co_return Upload::failure(stored.error());
  // The address stays empty here; upload fills it in for both ways of sending.
  co_return Upload::success(UploadResult{QString(), stored.value().key, stored.value().hash});
}

// The parts of one multipart upload, shared by the requests that send them.
struct PartsRun {
  QString filePath;
  qint64 size = 0;
  QString partsUrl;  // ".../uploads/<uploadId>/", the part number follows
  QByteArray authorization;
  int count = 0;
  // Needs no lock: senders give way to each other only at co_await, so reading the index and
  // raising it are not split.
  int next = 0;  // the next part to send (0-based)
  // Slot i belongs to part number i + 1. The vector has its full size before any sender starts, so
  // answers may arrive in any order.
  std::vector<QString> etags;
  std::optional<QString> failure;  // the first failure; no part starts after it
};

// Sends parts one after the other, taking the next unsent one each time, until
// none is left or a part failed. Each part is read from the file just before
// it is sent.
QCoro::Task<> sendParts(std::shared_ptr<Core> core, std::shared_ptr<PartsRun> run) {
  // Each sender opens the file for itself, so one sender's seek does not move another's read
  // position.
  QFile file(run->filePath);
  if (!file.open(QIODevice::ReadOnly)) {
    if (!run->failure) run->failure = QStringLiteral("cannot read the file: ") + file.errorString();
    co_return;
  }
  // Checked again after each part: when one sender fails, the others finish the part they have in
  // flight and then stop.
  while (!run->failure && run->next < run->count) {
    const int index = run->next++;
    const qint64 offset = qint64(index) * QiniuUploader::kPartSize;
    // The last part may be shorter. For a file of 10 MiB, indexes 0 and 1 take 4 MiB each, and
    // index 2 starts at 8 MiB and takes the remaining 2 MiB.
    const qint64 length = std::min(QiniuUploader::kPartSize, run->size - offset);
    QByteArray bytes;
    if (file.seek(offset)) bytes = file.read(length);
    // A failed seek leaves bytes empty and lands here too. A short part must not be sent, since
    // the number and sizes of the parts were fixed from the planned size.
    if (bytes.size() != length) {
      if (!run->failure) run->failure = QStringLiteral("the file changed while it was read");
      co_return;
    }
    // Part numbers on the wire start at 1, while indexes start at 0.
    QNetworkRequest request = requestFor(*core, run->partsUrl + QString::number(index + 1), run->authorization);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
    std::unique_ptr<QNetworkReply> reply(core->client().put(request, bytes));
    // Gives up this coroutine's hold on the block before the wait. QByteArray shares its data, so
    // the request keeps what it still has to send.
    bytes = QByteArray();
    Answer answer = co_await exchange(core, std::move(reply));
    if (answer.status == 0) {
      if (!run->failure) run->failure = answer.networkFailure();
      co_return;
    }
    Result<QiniuPartAnswer, QString> part = readQiniuPartAnswer(answer.status, answer.body);
    if (!part.ok()) {
      if (!run->failure) run->failure = part.error();
      co_return;
    }
    run->etags[size_t(index)] = part.value().etag;
  }
}

// The multipart upload (v2): init, the parts, complete.
QCoro::Task<Upload> multipartUpload(std::shared_ptr<Core> core, QString uploadUrl, QString token, QString bucket,
                                    QString filePath, qint64 size, QString key, QString mimeType) {
  const QByteArray authorization = "UpToken " + token.toUtf8();
  // Bucket and key must each stay one path segment. The key goes in as URL-safe base64, so the
  // slash in "a/b.png" does not split the path.
  const QString objectUrl = uploadUrl + QStringLiteral("/buckets/") +
                            QString::fromLatin1(QUrl::toPercentEncoding(bucket)) + QStringLiteral("/objects/") +
                            QString::fromLatin1(qiniuUrlSafeBase64(key.toUtf8())) + QStringLiteral("/uploads");

  // An empty body, said so ("Content-Length: 0"): a POST without a length is read until the peer closes.
  QNetworkRequest initRequest = requestFor(*core, objectUrl, authorization);
  initRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
  std::unique_ptr<QNetworkReply> initReply(core->client().post(initRequest, QByteArray()));
  Answer initAnswer = co_await exchange(core, std::move(initReply));
  if (initAnswer.status == 0) co_return Upload::failure(initAnswer.networkFailure());
  Result<QiniuInitAnswer, QString> init = readQiniuInitAnswer(initAnswer.status, initAnswer.body);
  if (!init.ok()) co_return Upload::failure(init.error());
  const QString uploadUrlOfId =
      objectUrl + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(init.value().uploadId));

  auto run = std::make_shared<PartsRun>();
  run->filePath = filePath;
  run->size = size;
  run->partsUrl = uploadUrlOfId + QLatin1Char('/');
  run->authorization = authorization;
  // Rounds up: 8 MiB gives 2 parts, and one byte more gives 3.
  run->count = int((size + QiniuUploader::kPartSize - 1) / QiniuUploader::kPartSize);
  run->etags.resize(size_t(run->count));
  std::vector<QCoro::Task<>> senders;
  // A QCoro task starts running when it is created, so this loop already puts the first parts in
  // flight. A file of 3 parts gets 3 senders; one of 25 parts gets 5, which share the parts
  // through run->next.
  for (int i = 0; i < std::min(run->count, QiniuUploader::kMaxPartsInFlight); ++i) {
    senders.push_back(sendParts(core, run));
  }
  // All senders are awaited even after a failure, because run->failure and the etags are final
  // only when the last one has returned.
  for (QCoro::Task<>& sender : senders) co_await std::move(sender);
  if (run->failure) co_return Upload::failure(*run->failure);

  // Listed by part number, whatever order the answers came in.
  Json parts = Json::array();
  for (int i = 0; i < run->count; ++i) {
    Json part = Json::object();
    part["etag"] = toUtf8(run->etags[size_t(i)]);
    part["partNumber"] = i + 1;
    parts.push_back(std::move(part));
  }
  Json body = Json::object();
  body["parts"] = std::move(parts);
  body["fname"] = toUtf8(QFileInfo(filePath).fileName());
  body["mimeType"] = toUtf8(mimeType);
  // The address of the upload id without a part number completes the upload; the parts went to the
  // same address with their number appended.
  QNetworkRequest completeRequest = requestFor(*core, uploadUrlOfId, authorization);
  completeRequest.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  std::unique_ptr<QNetworkReply> completeReply(
      core->client().post(completeRequest, QByteArray::fromStdString(body.dump())));
  Answer completeAnswer = co_await exchange(core, std::move(completeReply));
  if (completeAnswer.status == 0) co_return Upload::failure(completeAnswer.networkFailure());
  Result<QiniuStoredAnswer, QString> stored = readQiniuStoredAnswer(completeAnswer.status, completeAnswer.body);
  if (!stored.ok()) co_return Upload::failure(stored.error());
  co_return Upload::success(UploadResult{QString(), stored.value().key, stored.value().hash});
}

// Everything before the first request; a failure when the upload cannot start.
struct Plan {
  QString token;
  QString bucket;
  QString uploadUrl;
  QString publicDomain;
  qint64 size = 0;
  QString mimeType;
};

// The first check that fails gives the reason. No request has been sent by then, so a refused plan
// leaves nothing behind in the storage.
Result<Plan, QString> planFor(const Core& core, const QiniuRuntimeConfig& config, const QString& filePath,
                              const QString& key) {
  using R = Result<Plan, QString>;
  Plan plan;
  if (key.isEmpty()) return R::failure(QStringLiteral("no object key"));
  plan.uploadUrl = withoutTrailingSlash(config.uploadUrl);
  if (plan.uploadUrl.isEmpty()) return R::failure(QStringLiteral("no upload address"));
  plan.publicDomain = config.httpsDomain.isEmpty() ? config.domain : config.httpsDomain;
  if (plan.publicDomain.isEmpty()) return R::failure(QStringLiteral("no public domain"));
  const QFileInfo info(filePath);
  if (!info.isFile() || !info.isReadable()) return R::failure(QStringLiteral("cannot read the file"));
  // This size decides both the way of sending and the number of parts; later steps do not measure
  // the file again.
  plan.size = info.size();
  plan.mimeType = QMimeDatabase().mimeTypeForFile(info).name();
  // A ready token wins even when the keys are set too; an empty one counts as absent.
  if (config.readyToken && !config.readyToken->isEmpty()) {
    plan.token = *config.readyToken;
  } else {
    const qint64 now = core.now ? core.now() : QDateTime::currentSecsSinceEpoch();
    std::optional<QString> token =
        qiniuUploadToken(config.accessKey, config.secretKey, config.bucket, key, now + kTokenLifetimeSeconds);
    if (!token) return R::failure(QStringLiteral("no upload token: neither a ready token nor the storage keys"));
    plan.token = *token;
  }
  // Must come after the token is settled, since without a configured bucket the name is read from
  // the token's policy.
  plan.bucket = config.bucket.isEmpty() ? bucketOfToken(plan.token) : config.bucket;
  if (plan.bucket.isEmpty()) return R::failure(QStringLiteral("no bucket"));
  return R::success(std::move(plan));
}

// The parameters are taken by value because the coroutine goes on after the call has returned,
// when references to the caller's objects could dangle.
QCoro::Task<Upload> upload(std::shared_ptr<Core> core, QiniuRuntimeConfig config, QString filePath, QString key) {
  Result<Plan, QString> planned = planFor(*core, config, filePath, key);
  if (!planned.ok()) {
    uploadLog().warning(QStringLiteral("[Qiniu] upload error: ") + planned.error());
    co_return Upload::failure(planned.error());
  }
  const Plan plan = planned.value();
  uploadLog().info(QStringLiteral("[Qiniu] start upload key=") + key + QStringLiteral(" size=") +
                   QString::number(plan.size));
  // A placeholder; both branches below replace it.
  Upload stored = Upload::failure(QString());
  // Exactly 4194304 bytes still go as one form; 4194305 bytes go as two parts.
  if (plan.size <= QiniuUploader::kPartSize) {
    Upload formed = co_await formUpload(core, plan.uploadUrl, plan.token, filePath, key, plan.mimeType);
    stored = std::move(formed);
  } else {
    Upload assembled = co_await multipartUpload(core, plan.uploadUrl, plan.token, plan.bucket, filePath, plan.size, key,
                                                plan.mimeType);
    stored = std::move(assembled);
  }
  if (!stored.ok()) {
    uploadLog().warning(QStringLiteral("[Qiniu] upload error: ") + stored.error());
    co_return stored;
  }
  UploadResult result = stored.value();
  // When the storage's answer names no key, the requested one stands in, so that the address can
  // still be built.
  if (result.key.isEmpty()) result.key = key;
  result.url = qiniuPublicAddress(plan.publicDomain, result.key);
  uploadLog().info(QStringLiteral("[Qiniu] upload done key=") + result.key + QStringLiteral(" hash=") + result.hash);
  co_return Upload::success(std::move(result));
}

}  // namespace

// Gives the header's private State the content of Core, so that the functions above can take it as
// a plain shared_ptr<Core>.
struct QiniuUploader::State : Core {};

QiniuUploader::QiniuUploader(std::function<qint64()> now) : state_(std::make_shared<State>()) {
  state_->now = std::move(now);
}

QiniuUploader::~QiniuUploader() = default;

void QiniuUploader::setTransferTimeout(std::chrono::milliseconds timeout) { state_->transferTimeout = timeout; }

QCoro::Task<Result<UploadResult, QString>> QiniuUploader::uploadFile(QiniuRuntimeConfig config, QString filePath,
                                                                     QString key) {
  // Not a coroutine itself: it passes on a copy of state_, and the running upload does not refer
  // to this object.
  return upload(state_, std::move(config), std::move(filePath), std::move(key));
}

}  // namespace quorvel
