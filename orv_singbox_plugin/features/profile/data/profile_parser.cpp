/*
 * Decodes subscription text and builds a remote profile from the metadata found in its headers.
 * parseHeadersFromContent() gathers known headers from the top of the content, and
 * ProfileParser::parse() turns such a map and a URL into an inactive profile. Undecodable content
 * is passed through unchanged, whereas a malformed title, interval or usage header throws
 * std::invalid_argument, so callers of parse() must be ready to catch it.
 */
#include "profile_parser.h"

#include "../../config_option/model/option_validators.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

#include <cmath>
#include <limits>
#include <stdexcept>

namespace quorvel {

namespace {

const QStringList& subscriptionHeaderNames() {
  static const QStringList names{QStringLiteral("profile-title"),           QStringLiteral("content-disposition"),
                                 QStringLiteral("subscription-userinfo"),   QStringLiteral("profile-update-interval"),
                                 QStringLiteral("support-url"),             QStringLiteral("profile-web-page-url")};
  return names;
}

// Strict Base64: either alphabet, padded to a multiple of four, nothing else.
std::optional<QByteArray> decodeBase64(const QString& text) {
  if (text.size() % 4 != 0) return std::nullopt;
  for (QChar c : text) {
    // Checked before toLatin1(), which cannot represent every character and would alter the text.
    if (c.unicode() > 0x7f) return std::nullopt;
  }
  const QByteArray ascii = text.toLatin1();
  // The alphabets are tried one after the other, so text that mixes "+" or "/" with "-" or "_"
  // fails both.
  for (auto options : {QByteArray::Base64Encoding, QByteArray::Base64UrlEncoding}) {
    auto decoded = QByteArray::fromBase64Encoding(ascii, options | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) return *decoded;
  }
  return std::nullopt;
}

std::optional<QString> decodeUtf8(const QByteArray& bytes) {
  QStringDecoder decoder(QStringDecoder::Utf8);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

std::optional<QString> single(const SubscriptionHeaders& headers, const QString& name) {
  auto it = headers.find(name);
  // A header with several values is treated as if it were absent.
  if (it == headers.end() || it->size() != 1) return std::nullopt;
  return it->first();
}

// A whole number, or a decimal number truncated; nothing otherwise.
std::optional<qint64> lenientInteger(const QString& text) {
  bool ok = false;
  // Whole numbers are tried first because a double cannot hold every 64-bit value exactly. "12.9"
  // fails here and is cut to 12 below.
  const qint64 n = text.toLongLong(&ok, 10);
  if (ok) return n;
  const double d = text.toDouble(&ok);
  // The bound lies just under 2^63, so the cast below cannot overflow.
  if (!ok || !std::isfinite(d) || std::abs(d) >= 9.2e18) return std::nullopt;
  return qint64(std::trunc(d));
}

}  // namespace

// Both steps must succeed, or the input comes back as it was. "dGVzdA==" becomes "test"; "abcd" is
// well-formed Base64, but its bytes are not UTF-8, so it stays "abcd".
QString safeDecodeBase64(const QString& text) {
  auto bytes = decodeBase64(text);
  if (!bytes) return text;
  auto decoded = decodeUtf8(*bytes);
  return decoded ? *decoded : text;
}

SubscriptionHeaders parseHeadersFromContent(const QString& content) {
  static const QRegularExpression marker(QStringLiteral("^#|//"));
  const QStringList lines = safeDecodeBase64(content).split(QLatin1Char('\n'));
  SubscriptionHeaders headers;
  // Only the first ten lines are searched, and lines that are not comments among them count
  // towards the ten.
  for (qsizetype i = 0; i < std::min<qsizetype>(10, lines.size()); ++i) {
    const QString& line = lines[i];
    if (!(line.startsWith(QLatin1Char('#')) || line.startsWith(QStringLiteral("//")))) continue;
    const qsizetype colon = line.indexOf(QLatin1Char(':'));
    if (colon < 0) continue;
    QString name = line.left(colon);
    const QRegularExpressionMatch m = marker.match(name);
    if (m.hasMatch()) name.remove(m.capturedStart(), m.capturedLength());
    name = name.trimmed().toLower();
    const QString value = line.mid(colon + 1).trimmed();
    // The first non-empty occurrence wins, so each list holds one value, as single() requires.
    if (subscriptionHeaderNames().contains(name) && !value.isEmpty() && !headers.contains(name)) {
      headers.insert(name, {value});
    }
  }
  return headers;
}

// The name comes from the first source that yields one: title, file name in the disposition, URL
// fragment, last path segment, then a placeholder. The id is new on every call, so parsing the
// same URL twice gives two different profiles.
RemoteProfileEntity ProfileParser::parse(const QString& url, const SubscriptionHeaders& headers) {
  QString name;
  if (auto title = single(headers, QStringLiteral("profile-title"))) {
    if (title->startsWith(QStringLiteral("base64:"))) {
      // Skips the seven characters of "base64:". A bad encoding throws instead of moving on to the
      // next name source.
      auto bytes = decodeBase64(title->mid(7));
      if (!bytes) throw std::invalid_argument("profile-title: invalid Base64");
      auto decoded = decodeUtf8(*bytes);
      if (!decoded) throw std::invalid_argument("profile-title: invalid UTF-8");
      name = *decoded;
    } else {
      name = title->trimmed();
    }
  }
  if (name.isEmpty()) {
    if (auto disposition = single(headers, QStringLiteral("content-disposition"))) {
      static const QRegularExpression fileName(QStringLiteral(R"re(filename="([^"]*)")re"));
      const QRegularExpressionMatch m = fileName.match(*disposition);
      if (m.hasMatch()) name = m.captured(1);
    }
  }
  if (name.isEmpty()) name = QUrl(url).fragment(QUrl::FullyDecoded);
  if (name.isEmpty()) {
    static const QRegularExpression extension(QStringLiteral(R"(\.(json|yaml|yml|txt)[\s\S]*)"));
    name = url.split(QLatin1Char('/')).last();
    const QRegularExpressionMatch m = extension.match(name);
    if (m.hasMatch()) name.remove(m.capturedStart(), m.capturedLength());
  }
  // LinkParser::protocol() compares against this exact text to tell that no title was found, so
  // change both together.
  if (name.trimmed().isEmpty()) name = QStringLiteral("Remote Profile");

  std::optional<ProfileOptions> options;
  if (auto interval = single(headers, QStringLiteral("profile-update-interval"))) {
    bool ok = false;
    // Stricter than the usage counters: a decimal such as "1.5" is refused, not truncated.
    const qint64 hours = interval->trimmed().toLongLong(&ok, 10);
    if (!ok) throw std::invalid_argument("profile-update-interval: not an integer: " + interval->toStdString());
    // The interval is kept in seconds: more hours than those hold are refused too.
    constexpr qint64 maxHours = std::numeric_limits<qint64>::max() / 3600;
    if (hours > maxHours || hours < -maxHours) {
      throw std::invalid_argument("profile-update-interval: out of range: " + interval->toStdString());
    }
    options = ProfileOptions{std::chrono::hours(hours)};
  }

  std::optional<SubscriptionInfo> subInfo;
  if (auto userInfo = single(headers, QStringLiteral("subscription-userinfo"))) {
    subInfo = parseSubscriptionInfo(*userInfo);
    // The two links are stored inside the subscription info, so without usable usage data they are
    // dropped.
    if (subInfo) {
      auto webPage = single(headers, QStringLiteral("profile-web-page-url"));
      if (webPage && isUrl(*webPage)) subInfo->webPageUrl = *webPage;
      auto support = single(headers, QStringLiteral("support-url"));
      if (support && isUrl(*support)) subInfo->supportUrl = *support;
    }
  }

  return RemoteProfileEntity{QUuid::createUuid().toString(QUuid::WithoutBraces),
                             false,
                             name,
                             url,
                             QDateTime::currentDateTime(),
                             options,
                             subInfo};
}

std::optional<SubscriptionInfo> ProfileParser::parseSubscriptionInfo(const QString& text) {
  QMap<QString, std::optional<qint64>> values;
  for (const QString& part : text.split(QLatin1Char(';'))) {
    const QStringList pieces = part.split(QLatin1Char('='));
    // An empty part also throws, so a trailing ";" is not accepted. Text after a second "=" is
    // ignored.
    if (pieces.size() < 2) throw std::invalid_argument("subscription-userinfo: part without \"=\": " + part.toStdString());
    // An unreadable number is stored as an empty optional, so the key still counts as present
    // below; a repeated key keeps its last value.
    values.insert(pieces[0].trimmed(), lenientInteger(pieces[1].trimmed()));
  }
  for (const char* key : {"upload", "download", "total", "expire"}) {
    if (!values.contains(QString::fromLatin1(key))) return std::nullopt;
  }
  const auto upload = values.value(QStringLiteral("upload"));
  const auto download = values.value(QStringLiteral("download"));
  // Upload and download must be readable, while an unreadable total or expire is handled like zero
  // below.
  if (!upload || !download) return std::nullopt;
  const auto total = values.value(QStringLiteral("total"));
  const auto expire = values.value(QStringLiteral("expire"));
  SubscriptionInfo info;
  info.upload = *upload;
  info.download = *download;
  // Zero stands for no limit. "upload=1;download=2;total=0;expire=0" gives 1 and 2, the largest
  // qint64 as total, and a fixed far-future expiry.
  info.total = (!total || *total == 0) ? std::numeric_limits<qint64>::max() : *total;
  info.expire = QDateTime::fromSecsSinceEpoch((!expire || *expire == 0) ? qint64(92233720368) : *expire);
  return info;
}

}  // namespace quorvel
