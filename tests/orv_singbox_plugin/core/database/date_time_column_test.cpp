/*
 * Checks the text form in which date-times are stored, in both directions. Writing gives
 * milliseconds followed by "Z" for UTC, or by a space and a signed offset. Reading also accepts
 * other spellings of the offset, and returns local time where there is one. The original offset is
 * therefore not kept, and values are compared as instants.
 */
#include "orv_singbox_plugin/core/database/date_time_column.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// A positive offset lies east of UTC, so at(16, 30, 0, 28800) is the same instant as utc(8, 30).
QDateTime at(int h, int m, int ms, int offsetSeconds) {
  return QDateTime(QDate(2024, 5, 1), QTime(h, m, 0, ms), Qt::OffsetFromUTC, offsetSeconds);
}
QDateTime utc(int h, int m, int ms = 0) { return QDateTime(QDate(2024, 5, 1), QTime(h, m, 0, ms), Qt::UTC); }

}  // namespace

TEST(DateTimeColumn, WritesUtcWithZAndOtherTimesWithTheirOffset) {
  const std::pair<QDateTime, const char*> cases[] = {
      {utc(8, 30), "2024-05-01T08:30:00.000Z"},
      {utc(8, 30, 7), "2024-05-01T08:30:00.007Z"},
      {at(16, 30, 0, 8 * 3600), "2024-05-01T16:30:00.000 +08:00"},
      {at(3, 0, 120, -(5 * 3600 + 30 * 60)), "2024-05-01T03:00:00.120 -05:30"},
      {at(8, 30, 0, 0), "2024-05-01T08:30:00.000Z"},  // a zero offset is UTC
  };
  for (const auto& [value, text] : cases) {
    auto written = dateTimeToSql(value);
    ASSERT_TRUE(written.ok()) << text;
    EXPECT_EQ(written.value(), QString::fromLatin1(text));
  }
  // This offset is 19830 seconds, or 5:30:30; the format ends at minutes, so it is refused and not
  // rounded.
  auto odd = dateTimeToSql(at(8, 30, 0, 5 * 3600 + 30 * 60 + 30));
  ASSERT_FALSE(odd.ok());
  EXPECT_EQ(odd.error(), QStringLiteral("Cannot be mapped to SQL: Invalid UTC offset 5:30:30.000000"));
}

TEST(DateTimeColumn, ReadsOffsetsAsLocalTimeAndEverythingElseAsUtc) {
  const std::pair<const char*, QDateTime> cases[] = {
      {"2024-05-01T16:30:00.000 +08:00", utc(8, 30)},
      {"2024-05-01T16:30:00.000+08:00", utc(8, 30)},
      {"2024-05-01T16:30:00.000 +0800", utc(8, 30)},
      {"2024-05-01T16:30:00.000 +08", utc(8, 30)},
      {"2024-05-01T03:00:00.120 -05:30", utc(8, 30, 120)},
      {"2024-05-01T08:30:00.000Z", utc(8, 30)},
      {"2024-05-01T08:30:00.000", utc(8, 30)},  // no offset and no "Z": UTC
      {"2024-05-01T08:30:00.123456Z", utc(8, 30, 123)},
  };
  for (const auto& [text, instant] : cases) {
    const QDateTime read = dateTimeFromSql(QString::fromLatin1(text));
    EXPECT_EQ(read, instant) << text;
    // The date alone has two minus signs, so a third one can only belong to a negative offset.
    const bool hasOffset = QString::fromLatin1(text).contains(QLatin1Char('+')) ||
                           QString::fromLatin1(text).count(QLatin1Char('-')) > 2;
    EXPECT_EQ(read.timeSpec(), hasOffset ? Qt::LocalTime : Qt::UTC) << text;
  }
  EXPECT_FALSE(dateTimeFromSql(QStringLiteral("yesterday")).isValid());
}

TEST(DateTimeColumn, RoundTripsKeepTheInstant) {
  // At 23:59 the offset of -11 hours moves the UTC date to the next day, so a mistake in carrying
  // the date would show.
  for (int offset : {0, 3600, -3600 * 11, 5 * 3600 + 45 * 60, 14 * 3600}) {
    const QDateTime value = at(23, 59, 999, offset);
    EXPECT_EQ(dateTimeFromSql(dateTimeToSql(value).value()), value) << offset;
  }
  // The current time has millisecond precision, so the three stored decimals lose nothing.
  const QDateTime local = QDateTime::currentDateTime();
  EXPECT_EQ(dateTimeFromSql(dateTimeToSql(local).value()), local);
}
