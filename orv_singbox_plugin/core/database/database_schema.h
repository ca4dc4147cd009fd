#pragma once
// The schema of "db.sqlite" and the steps that bring older files to it.
//
//   version 1  "profile_entries" without "type"
//   version 2  "profile_entries" with "type"
//   version 3  version 2 plus "geo_asset_entries" (current)

#include "sqlite_connection.h"

#include <QString>

namespace quorvel {

struct DatabaseSchema {
  static constexpr int version = 3;

  static QString profileEntriesTable(const QString& name = QStringLiteral("profile_entries"));
  static QString geoAssetEntriesTable();

  // Creates every table of the current version on an empty database.
  static void create(SqliteConnection& db);
  // Runs the step from version `from` to the next one; gives the new version.
  // Throws SqliteError when there is no step from `from`.
  static int migrateFrom(SqliteConnection& db, int from);
  // Fills "geo_asset_entries" with the default sets (there are none today).
  static void populateGeoAssets(SqliteConnection& db);
};

}  // namespace quorvel
