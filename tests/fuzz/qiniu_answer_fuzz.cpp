// libFuzzer target: the object storage's answers to an upload (form upload,
// multipart init, part and complete).
//
// Byte 0 picks the HTTP status (low 3 bits: 200, 201, 204, 400, 401, 403,
// 612, 614); the rest is the body as it came. Each reader:
//
//   reads only a 2xx answer, and then only with its members as non-empty texts
//   fails with a one-line text that starts with the status, holds no control
//   character and stays short; for a refusal it is qiniuRefusalText's
//   gives back what its JSON form says: an answer written again as JSON reads
//   the same
//
// A stored key's public address decodes, segment by segment, back to the key.

#include "app/core/upload/qiniu_answers.h"
#include "app/core/upload/qiniu_public_address.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "qiniu answer: %s\n", what);
  std::abort();
}

bool succeeded(int status) { return status >= 200 && status <= 299; }

void checkFailure(const QString& failure, int status, const QByteArray& body) {
  const QString prefix = QString::number(status);
  if (!failure.startsWith(prefix)) fault("a failure does not start with its status");
  if (failure.size() > prefix.size() + 1 + 200) fault("a failure text is too long");
  for (QChar c : failure) {
    if (c.category() == QChar::Other_Control) fault("a failure text holds a control character");
  }
  if (!succeeded(status) && failure != quorvel::qiniuRefusalText(status, body)) {
    fault("a refusal's failure is not its refusal text");
  }
}

template <typename T, typename Check>
void checkRead(const quorvel::Result<T, QString>& read, int status, const QByteArray& body, Check check) {
  if (!read.ok()) return checkFailure(read.error(), status, body);
  if (!succeeded(status)) fault("an answer read from a refusal");
  check(read.value());
}

QByteArray jsonOf(const quorvel::Json& object) { return QByteArray::fromStdString(object.dump()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  if (size < 1) return 0;
  static const int kStatuses[] = {200, 201, 204, 400, 401, 403, 612, 614};
  const int status = kStatuses[data[0] & 7];
  const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  checkRead(readQiniuStoredAnswer(status, body), status, body, [status](const QiniuStoredAnswer& answer) {
    if (answer.hash.isEmpty() || answer.key.isEmpty()) fault("a stored answer without hash or key");
    Json again = Json::object();
    again["hash"] = toUtf8(answer.hash);
    again["key"] = toUtf8(answer.key);
    const auto reread = readQiniuStoredAnswer(status, jsonOf(again));
    if (!reread.ok() || reread.value() != answer) fault("a stored answer changes through its JSON form");
    const QString domain = QStringLiteral("https://files.example.com");
    const QString address = qiniuPublicAddress(domain, answer.key);
    // Compared as bytes: a decoder of text would drop a byte order mark that
    // begins a segment.
    QList<QByteArray> segments;
    for (const QString& segment : address.mid(domain.size() + 1).split(QLatin1Char('/'))) {
      for (QChar c : segment) {
        if (c.unicode() > 0x7e || c.unicode() <= 0x20 || c == QLatin1Char('#') || c == QLatin1Char('?')) {
          fault("an address segment keeps a character that must be encoded");
        }
      }
      segments << QByteArray::fromPercentEncoding(segment.toLatin1());
    }
    if (segments.join('/') != answer.key.toUtf8()) fault("an address does not decode back to its key");
  });

  checkRead(readQiniuInitAnswer(status, body), status, body, [status](const QiniuInitAnswer& answer) {
    if (answer.uploadId.isEmpty()) fault("an init answer without an upload id");
    Json again = Json::object();
    again["uploadId"] = toUtf8(answer.uploadId);
    again["expireAt"] = answer.expireAt;
    const auto reread = readQiniuInitAnswer(status, jsonOf(again));
    if (!reread.ok() || reread.value() != answer) fault("an init answer changes through its JSON form");
  });

  checkRead(readQiniuPartAnswer(status, body), status, body, [status](const QiniuPartAnswer& answer) {
    if (answer.etag.isEmpty()) fault("a part answer without an etag");
    Json again = Json::object();
    again["etag"] = toUtf8(answer.etag);
    if (!answer.md5.isEmpty()) again["md5"] = toUtf8(answer.md5);
    const auto reread = readQiniuPartAnswer(status, jsonOf(again));
    if (!reread.ok() || reread.value() != answer) fault("a part answer changes through its JSON form");
  });
  return 0;
}
