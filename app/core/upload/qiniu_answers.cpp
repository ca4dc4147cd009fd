/*
 * Turns an HTTP status and body into either a typed answer or a one-line failure text. The three
 * readers follow the same path: a status outside 2xx becomes a refusal text, then the body must be
 * a JSON object, then the required members must be non-empty texts. Nothing is kept between calls.
 */
#include "qiniu_answers.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <optional>
#include <string_view>

namespace quorvel {

namespace {

constexpr qsizetype kErrorTextLimit = 200;

// Valid JSON that is not an object, such as an array or a bare text, counts as no answer, so
// callers can look up members without checking the type again.
std::optional<Json> objectOf(const QByteArray& body) {
  std::optional<Json> parsed = parseJsonText(std::string_view(body.constData(), size_t(body.size())));
  return parsed && parsed->is_object() ? parsed : std::nullopt;
}

// A member that is a non-empty text.
std::optional<QString> textMember(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  QString text = fromUtf8(value->get_ref<const std::string&>());
  return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// The cut comes first, so the limit counts UTF-16 units of the raw text. Control characters then
// become spaces and simplified() merges them: "bad\r\ntoken" ends as "bad token".
QString oneLine(const QString& text) {
  QString out;
  for (QChar c : text.left(kErrorTextLimit)) {
    const bool breaks =
        c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    out += breaks ? QLatin1Char(' ') : c;
  }
  // When the last unit kept is the first half of a surrogate pair, its second half was cut off;
  // the lone half is dropped to keep the text valid.
  if (!out.isEmpty() && out.back().isHighSurrogate()) out.chop(1);  // cut inside a pair
  return out.simplified();
}

bool succeeded(int status) { return status >= 200 && status <= 299; }

QString unreadable(int status, const char* what) {
  return QString::number(status) + QStringLiteral(" unreadable answer: ") + QLatin1String(what);
}

}  // namespace

QString qiniuRefusalText(int status, const QByteArray& body) {
  QString text = QString::number(status);
  if (std::optional<Json> object = objectOf(body)) {
    if (std::optional<QString> error = textMember(*object, "error")) {
      const QString line = oneLine(*error);
      // An error text made only of blanks shrinks to nothing here, and the result is the bare
      // status, without a trailing space.
      if (!line.isEmpty()) text += QLatin1Char(' ') + line;
    }
  }
  return text;
}

Result<QiniuStoredAnswer, QString> readQiniuStoredAnswer(int status, const QByteArray& body) {
  using R = Result<QiniuStoredAnswer, QString>;
  if (!succeeded(status)) return R::failure(qiniuRefusalText(status, body));
  std::optional<Json> object = objectOf(body);
  if (!object) return R::failure(unreadable(status, "not a JSON object"));
  std::optional<QString> hash = textMember(*object, "hash");
  std::optional<QString> key = textMember(*object, "key");
  if (!hash || !key) return R::failure(unreadable(status, "no \"hash\" or \"key\""));
  return R::success(QiniuStoredAnswer{*hash, *key});
}

Result<QiniuInitAnswer, QString> readQiniuInitAnswer(int status, const QByteArray& body) {
  using R = Result<QiniuInitAnswer, QString>;
  if (!succeeded(status)) return R::failure(qiniuRefusalText(status, body));
  std::optional<Json> object = objectOf(body);
  if (!object) return R::failure(unreadable(status, "not a JSON object"));
  std::optional<QString> uploadId = textMember(*object, "uploadId");
  if (!uploadId) return R::failure(unreadable(status, "no \"uploadId\""));
  const Json* expireAt = member(*object, "expireAt");
  // A missing "expireAt", or one that cannot be read as an integer, gives 0 and does not fail the
  // answer.
  return R::success(QiniuInitAnswer{*uploadId, expireAt ? coerceInt(*expireAt).value_or(0) : 0});
}

Result<QiniuPartAnswer, QString> readQiniuPartAnswer(int status, const QByteArray& body) {
  using R = Result<QiniuPartAnswer, QString>;
  if (!succeeded(status)) return R::failure(qiniuRefusalText(status, body));
  std::optional<Json> object = objectOf(body);
  if (!object) return R::failure(unreadable(status, "not a JSON object"));
  std::optional<QString> etag = textMember(*object, "etag");
  if (!etag) return R::failure(unreadable(status, "no \"etag\""));
  return R::success(QiniuPartAnswer{*etag, textMember(*object, "md5").value_or(QString())});
}

}  // namespace quorvel
