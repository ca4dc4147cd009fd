#pragma once
// Storage forms of date-time and duration columns.
//
// A UTC time is written in ISO-8601 form with a trailing "Z"
// ("2024-05-01T08:30:00.000Z"); any other time is written as its own wall
// clock followed by a blank and its offset from UTC
// ("2024-05-01T16:30:00.000 +08:00"). An offset that is not a whole number of
// minutes cannot be written.
//
// Reading: a text ending in an optional blank, a sign, two digits and
// optionally ":" and two more digits is read with that offset and given in
// local time; any other text is read as UTC ("Z" appended when missing). A
// text that is no date-time gives an invalid QDateTime.
//
// Durations are whole seconds.

#include "common/result/result.h"

#include <QDateTime>
#include <QString>

#include <chrono>

namespace quorvel {

Result<QString, QString> dateTimeToSql(const QDateTime& value);
QDateTime dateTimeFromSql(const QString& text);

inline qint64 durationToSql(std::chrono::seconds value) { return value.count(); }
inline std::chrono::seconds durationFromSql(qint64 seconds) { return std::chrono::seconds(seconds); }

}  // namespace quorvel
