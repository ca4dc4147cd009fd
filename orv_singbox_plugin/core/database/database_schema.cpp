/*
 * Builds the tables of the database and moves an older file forward one schema version at a time.
 * Both paths take their CREATE TABLE text from the same two functions, so a new file and a
 * migrated one end with the same columns. Neither path records the version it reached; that is
 * left to the caller.
 */
#include "database_schema.h"

#include "../logger/logger.h"

namespace quorvel {

// The name is a parameter so that the step from version 1 can build the new layout beside the old
// table. A column changed here changes that step too, and its INSERT must still fit.
QString DatabaseSchema::profileEntriesTable(const QString& name) {
  return QStringLiteral("CREATE TABLE IF NOT EXISTS \"") + name + QStringLiteral(
      "\" (\"id\" TEXT NOT NULL, \"type\" TEXT NOT NULL, "
      "\"active\" INTEGER NOT NULL CHECK (\"active\" IN (0, 1)), \"name\" TEXT NOT NULL, \"url\" TEXT NULL, "
      "\"last_update\" TEXT NOT NULL, \"update_interval\" INTEGER NULL, \"upload\" INTEGER NULL, "
      "\"download\" INTEGER NULL, \"total\" INTEGER NULL, \"expire\" TEXT NULL, \"web_page_url\" TEXT NULL, "
      "\"support_url\" TEXT NULL, PRIMARY KEY (\"id\"));");
}

QString DatabaseSchema::geoAssetEntriesTable() {
  return QStringLiteral(
      "CREATE TABLE IF NOT EXISTS \"geo_asset_entries\" (\"id\" TEXT NOT NULL, \"type\" TEXT NOT NULL, "
      "\"active\" INTEGER NOT NULL CHECK (\"active\" IN (0, 1)), \"name\" TEXT NOT NULL, "
      "\"provider_name\" TEXT NOT NULL, \"version\" TEXT NULL, \"last_check\" TEXT NULL, PRIMARY KEY (\"id\"), "
      "UNIQUE (\"name\", \"provider_name\"));");
}

void DatabaseSchema::create(SqliteConnection& db) {
  db.executeScript(profileEntriesTable());
  db.executeScript(geoAssetEntriesTable());
  populateGeoAssets(db);
}

// Going from version 1 to 3 takes two calls: 1 gives 2, then 2 gives 3.
int DatabaseSchema::migrateFrom(SqliteConnection& db, int from) {
  switch (from) {
    case 1:
      // Rebuild with the "type" column; every existing profile is remote.
      db.executeScript(profileEntriesTable(QStringLiteral("profile_entries_v2")));
      // Copy, drop and rename must stay in this order: the old rows are gone after the drop, and
      // the rename needs the old name to be free.
      db.executeScript(QStringLiteral(
          "INSERT INTO \"profile_entries_v2\" (\"id\", \"type\", \"active\", \"name\", \"url\", \"last_update\", "
          "\"update_interval\", \"upload\", \"download\", \"total\", \"expire\", \"web_page_url\", \"support_url\") "
          "SELECT \"id\", 'remote', \"active\", \"name\", \"url\", \"last_update\", \"update_interval\", \"upload\", "
          "\"download\", \"total\", \"expire\", \"web_page_url\", \"support_url\" FROM \"profile_entries\";"
          "DROP TABLE \"profile_entries\";"
          "ALTER TABLE \"profile_entries_v2\" RENAME TO \"profile_entries\";"));
      return 2;
    case 2:
      db.executeScript(geoAssetEntriesTable());
      populateGeoAssets(db);
      return 3;
    default:
      throw SqliteError("no migration from schema version " + std::to_string(from));
  }
}

void DatabaseSchema::populateGeoAssets(SqliteConnection& db) {
  Logger(QStringLiteral("AppDatabase")).debug(QStringLiteral("populating default geo assets"));
  db.transaction([] {});
}

}  // namespace quorvel
