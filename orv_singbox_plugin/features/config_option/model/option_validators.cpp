/*
 * Checks option values against two regular expressions that are compiled on first use and then
 * reused. The public functions first bring the input into the form the pattern expects, then
 * report only whether it matches.
 */
#include "option_validators.h"

#include <QRegularExpression>

namespace quorvel {

namespace {

const QRegularExpression& portPattern() {
  // One alternative per digit pattern: 65535 fits the last one, 65536 fits none, and 0 fails
  // because the first digit must be 1 to 9.
  static const QRegularExpression re(QStringLiteral(
      R"(^([1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])$)"));
  return re;
}

// The URL pattern in its JavaScript spelling. PCRE writes a code point as
// \x{hhhh} instead of \uhhhh; urlPattern() converts the spelling once.
constexpr const char* kUrlPattern =
    R"(^(?:(?:(?:https?|ftp):)?\/\/)(?:\S+(?::\S*)?@)?(?:(?!(?:10|127)(?:\.\d{1,3}){3})(?!(?:169\.254|192\.168)(?:\.\d{1,3}){2})(?!172\.(?:1[6-9]|2\d|3[0-1])(?:\.\d{1,3}){2})(?:[1-9]\d?|1\d\d|2[01]\d|22[0-3])(?:\.(?:1?\d{1,2}|2[0-4]\d|25[0-5])){2}(?:\.(?:[1-9]\d?|1\d\d|2[0-4]\d|25[0-4]))|(?:(?:[a-z0-9\u00a1-\uffff][a-z0-9\u00a1-\uffff_-]{0,62})?[a-z0-9\u00a1-\uffff]\.)+(?:[a-z\u00a1-\uffff]{2,}\.?))(?::\d{2,5})?(?:[/?#]\S*)?$)";

const QRegularExpression& urlPattern() {
  static const QRegularExpression re = [] {
    QString pattern = QString::fromLatin1(kUrlPattern);
    pattern.replace(QRegularExpression(QStringLiteral(R"(\\u([0-9a-fA-F]{4}))")), QStringLiteral(R"(\x{\1})"));
    return QRegularExpression(pattern);
  }();
  return re;
}

}  // namespace

bool isPort(qint64 value) { return portPattern().match(QString::number(value)).hasMatch(); }

bool isNotBlank(const QString& text) { return !text.trimmed().isEmpty(); }

bool isUrl(const QString& text) {
  if (!isNotBlank(text)) return false;
  // The pattern is anchored and lists only lower-case letters, so outer spaces or capitals would
  // fail without this step.
  return urlPattern().match(text.trimmed().toLower()).hasMatch();
}

}  // namespace quorvel
