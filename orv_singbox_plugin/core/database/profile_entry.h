#pragma once
// ProfileEntry: one row of "profile_entries", fields in column order, and its
// mapping to and from SQL values (date-times and durations in their storage
// forms, the type as its name, "active" as 0/1).

#include "date_time_column.h"
#include "sqlite_connection.h"
#include "common/result/result.h"

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>
#include <vector>

namespace quorvel {

enum class ProfileType { remote, local };

QString profileTypeName(ProfileType type);
std::optional<ProfileType> profileTypeFromName(const QString& name);

struct ProfileEntry {
  QString id;
  ProfileType type = ProfileType::remote;
  bool active = false;
  QString name;
  std::optional<QString> url;
  QDateTime lastUpdate;
  std::optional<std::chrono::seconds> updateInterval;
  std::optional<qint64> upload;
  std::optional<qint64> download;
  std::optional<qint64> total;
  std::optional<QDateTime> expire;
  std::optional<QString> webPageUrl;
  std::optional<QString> supportUrl;

  bool operator==(const ProfileEntry&) const = default;

  // The column names, in order.
  static const QStringList& columns();
  // "INSERT INTO profile_entries (<columns>) VALUES (?, ...)".
  static QString insertSql();

  // Refuses what SQL does not check: an empty name.
  Result<void, QString> validate() const;
  // The values of every column, in order; fails when a date-time cannot be
  // stored.
  Result<std::vector<SqlValue>, QString> toSqlValues() const;
  // Reads a row selected with every column; fails for an unknown type or a
  // value of the wrong kind.
  static Result<ProfileEntry, QString> fromRow(const SqlRow& row);
};

}  // namespace quorvel
