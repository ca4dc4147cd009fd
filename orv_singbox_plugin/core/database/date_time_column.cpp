/*
 * Turns date-times into column text and back, keeping milliseconds. Writing picks the UTC or the
 * offset form from the value's time spec, and reading picks by how the text ends. A value written
 * with an offset comes back in local time, not in its original offset.
 */
#include "date_time_column.h"

#include <QRegularExpression>

#include <cstdlib>

namespace quorvel {

namespace {

QString wallClock(const QDateTime& value) { return value.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")); }

// An offset in the form h:mm:ss.ffffff, for error texts.
QString offsetText(int seconds) {
  const int s = std::abs(seconds);
  return QStringLiteral("%1%2:%3:%4.000000")
      .arg(seconds < 0 ? QStringLiteral("-") : QString())
      .arg(s / 3600)
      .arg((s / 60) % 60, 2, 10, QLatin1Char('0'))
      .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// Drops fraction digits beyond milliseconds (QDateTime keeps milliseconds).
QString millisecondsOnly(QString text) {
  // ".123456" becomes ".123"; a fraction of three digits or fewer does not match and stays as it
  // is.
  static const QRegularExpression fraction(QStringLiteral(R"((\.\d{3})\d+)"));
  return text.replace(fraction, QStringLiteral(R"(\1)"));
}

}  // namespace

Result<QString, QString> dateTimeToSql(const QDateTime& value) {
  using R = Result<QString, QString>;
  if (!value.isValid()) return R::failure(QStringLiteral("Cannot be mapped to SQL: invalid date-time"));
  if (value.timeSpec() == Qt::UTC) return R::success(wallClock(value) + QLatin1Char('Z'));
  const int offset = value.offsetFromUtc();
  if (offset % 60 != 0) {
    return R::failure(QStringLiteral("Cannot be mapped to SQL: Invalid UTC offset ") + offsetText(offset));
  }
  // An offset of -19800 seconds is 330 minutes and gives " -05:30"; dividing the absolute value
  // keeps the sign out of both parts.
  const int minutes = std::abs(offset) / 60;
  return R::success(wallClock(value) + QStringLiteral(" %1%2:%3")
                                           .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                                           .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                                           .arg(minutes % 60, 2, 10, QLatin1Char('0')));
}

QDateTime dateTimeFromSql(const QString& text) {
  // The lazy first group leaves the optional blank outside the captured wall clock. A text ending
  // in "Z" cannot match, since the pattern must end in digits.
  static const QRegularExpression withOffset(QStringLiteral(R"(^(.*?) ?([+-])(\d{2})(?::?(\d{2}))?$)"));
  const QRegularExpressionMatch m = withOffset.match(text);
  if (m.hasMatch()) {
    const QDateTime wall = QDateTime::fromString(millisecondsOnly(m.captured(1)), Qt::ISODateWithMs);
    if (!wall.isValid()) return {};
    // "+08" without minutes leaves group 4 empty, which toInt reads as 0, so the offset is 28800
    // seconds; "+05:30" gives 18000 + 1800 = 19800.
    int offset = m.captured(3).toInt() * 3600 + m.captured(4).toInt() * 60;
    if (m.captured(2) == QStringLiteral("-")) offset = -offset;
    return QDateTime(wall.date(), wall.time(), Qt::OffsetFromUTC, offset).toLocalTime();
  }
  QString utc = millisecondsOnly(text);
  if (!utc.endsWith(QLatin1Char('Z'))) utc += QLatin1Char('Z');
  return QDateTime::fromString(utc, Qt::ISODateWithMs).toUTC();
}

}  // namespace quorvel
