#pragma once
// Readers of the object storage's answers to an upload: pure functions of the
// HTTP status and the body, so that they can be fuzzed.
//
//   form upload, complete  {"hash": "<qetag>", "key": "<key>"}
//   multipart init         {"uploadId": "...", "expireAt": <unix seconds>}
//   multipart part         {"etag": "...", "md5": "..."}
//   a refusal              any other status, normally {"error": "<text>"}
//
// An answer is read only with a 2xx status and the members it needs as
// non-empty texts ("expireAt" and "md5" may be missing). Every failure is a
// one-line text naming the status and the storage's error text when there is
// one ("401 token out of date"); it holds nothing of the request, so it is fit
// for the log.

#include "common/result/result.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

struct QiniuStoredAnswer {
  QString hash;
  QString key;
  bool operator==(const QiniuStoredAnswer&) const = default;
};

struct QiniuInitAnswer {
  QString uploadId;
  qint64 expireAt = 0;  // 0 when not given
  bool operator==(const QiniuInitAnswer&) const = default;
};

struct QiniuPartAnswer {
  QString etag;
  QString md5;  // "" when not given
  bool operator==(const QiniuPartAnswer&) const = default;
};

Result<QiniuStoredAnswer, QString> readQiniuStoredAnswer(int status, const QByteArray& body);
Result<QiniuInitAnswer, QString> readQiniuInitAnswer(int status, const QByteArray& body);
Result<QiniuPartAnswer, QString> readQiniuPartAnswer(int status, const QByteArray& body);

// The failure text of a refusal: "<status> <error>", or "<status>" alone when
// the body has no error text. The error text is cut at 200 characters and
// kept on one line (line breaks and other control characters become spaces,
// runs of blanks one).
QString qiniuRefusalText(int status, const QByteArray& body);

}  // namespace quorvel
