/*
 * Turns an expiry text into a time by trying ISO-8601 first and epoch numbers second.
 */
#include "vip_expiry.h"

namespace quorvel {

std::optional<QDateTime> parseExpire(const std::optional<QString>& text) {
  if (!text || text->isEmpty()) return std::nullopt;
  QString iso = *text;
  iso.replace(QLatin1Char(' '), QLatin1Char('T'));
  QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
  if (parsed.isValid()) return parsed;
  bool ok = false;
  const qint64 number = text->toLongLong(&ok);
  if (!ok) return std::nullopt;
  // The larger bound is tested first: 1700000000000 is read as milliseconds, 1700000000 as
  // seconds.
  if (number > 1000000000000LL) return QDateTime::fromMSecsSinceEpoch(number);
  if (number > 1000000000LL) return QDateTime::fromSecsSinceEpoch(number);
  return std::nullopt;
}

}  // namespace quorvel
