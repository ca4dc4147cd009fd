/*
 * Converts a range to and from its text form by joining or splitting at the hyphen, with strict
 * number parsing in between.
 */
#include "optional_range.h"

#include <QStringList>

#include <stdexcept>

namespace quorvel {

namespace {

// An empty part fails as well, so "10-" throws instead of leaving max unset.
qint64 decimal(const QString& part) {
  bool ok = false;
  const qint64 n = part.toLongLong(&ok, 10);
  if (!ok) throw std::invalid_argument("Invalid radix-10 number: " + part.toStdString());
  return n;
}

}  // namespace

QString OptionalRange::format() const {
  QStringList parts;
  if (min) parts << QString::number(*min);
  if (max) parts << QString::number(*max);
  return parts.join(QLatin1Char('-'));
}

OptionalRange OptionalRange::parse(const QString& text, bool allowEmpty) {
  // "10-30" gives the parts 10 and 30, while "-5" gives an empty first part and is therefore
  // refused by decimal().
  const QStringList parts = text.split(QLatin1Char('-'));
  if (parts.size() == 1) {
    if (parts[0].isEmpty() && allowEmpty) return {};
    return {decimal(parts[0]), std::nullopt};
  }
  if (parts.size() == 2) return {decimal(parts[0]), decimal(parts[1])};
  throw std::invalid_argument("Invalid range: " + text.toStdString());
}

}  // namespace quorvel
