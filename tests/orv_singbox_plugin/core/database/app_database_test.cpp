/*
 * Exercises the SQLite storage over real files in a temporary directory: creating the schema,
 * upgrading old files, meeting newer or damaged ones, and telling watchers about changes. A test
 * that needs an existing file prepares it before the first query, because AppDatabase opens and
 * migrates only then. Separate raw connections look at the version and schema on disk,
 * independently of the instance under test. Profiles go in through the insert statement and value
 * list of ProfileEntry and come back through select and fromRow, with failures reported as results
 * that are checked before their value is used.
 */
#include "orv_singbox_plugin/core/database/app_database.h"
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/database/profile_entry.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The "profile_entries" table of schema version 1 (no "type" column).
constexpr const char* kVersion1Schema =
    "CREATE TABLE \"profile_entries\" (\"id\" TEXT NOT NULL, \"active\" INTEGER NOT NULL CHECK (\"active\" IN (0, "
    "1)), \"name\" TEXT NOT NULL, \"url\" TEXT NULL, \"last_update\" TEXT NOT NULL, \"update_interval\" INTEGER "
    "NULL, \"upload\" INTEGER NULL, \"download\" INTEGER NULL, \"total\" INTEGER NULL, \"expire\" TEXT NULL, "
    "\"web_page_url\" TEXT NULL, \"support_url\" TEXT NULL, PRIMARY KEY (\"id\"));";

// The path is only a name here; a test creates the AppDatabase itself once the file is in the
// state it needs. Members are initialised in order of declaration, so "dir" must stay above
// "path".
struct AppDatabaseTest : ::testing::Test {
  test::TempDir dir;
  test::LogCapture log;
  QString path = dir.file(AppDatabase::fileName());

  // Writes a database file the way an older (or newer) build left it.
  void writeOldFile(int version, const QStringList& statements) {
    auto db = SqliteConnection::open(path);
    for (const QString& s : statements) db->executeScript(s);
    // This number is what the migration goes by, so it has to match the layout the statements have
    // just built.
    db->setUserVersion(version);
  }

  // Inspects the file with a connection of its own.
  static int userVersion(const QString& file) { return SqliteConnection::open(file)->userVersion(); }
  // Rows are ordered by name so that two snapshots can be compared directly. Restricting them to
  // tables also leaves out automatic indexes, whose "sql" is NULL and could not be dereferenced
  // below.
  static std::vector<QString> schema(const QString& file) {
    std::vector<QString> out;
    for (const auto& row : SqliteConnection::open(file)->query(
             QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'table' ORDER BY name"))) {
      out.push_back(*row.text(QStringLiteral("name")) + QStringLiteral(": ") + *row.text(QStringLiteral("sql")));
    }
    return out;
  }
  // (name, type, not null, primary key) of every column of a table.
  static QStringList columns(AppDatabase& db, const QString& table) {
    QStringList out;
    auto rows = db.select(QStringLiteral("SELECT name, type, \"notnull\", pk FROM pragma_table_info(?)"), {table});
    EXPECT_TRUE(rows.ok());
    for (const auto& r : rows.value()) {
      // A row (id, TEXT, 1, 1) becomes "id TEXT NOT NULL PK", while (url, TEXT, 0, 0) becomes "url
      // TEXT". "pk" is the position within the primary key, so anything but 0 means the column
      // belongs to it.
      out << QStringLiteral("%1 %2%3%4")
                 .arg(*r.text(QStringLiteral("name")), *r.text(QStringLiteral("type")),
                      *r.integer(QStringLiteral("notnull")) ? QStringLiteral(" NOT NULL") : QString(),
                      *r.integer(QStringLiteral("pk")) ? QStringLiteral(" PK") : QString());
    }
    return out;
  }
  // A table name cannot be bound as a value in a FROM clause, so it is appended to the text and
  // must come from the test itself. A failed query gives -1, which no real count can equal.
  static qint64 count(AppDatabase& db, const QString& table) {
    auto rows = db.select(QStringLiteral("SELECT count(*) AS n FROM ") + table);
    EXPECT_TRUE(rows.ok());
    return rows.ok() ? *rows.value().front().integer(QStringLiteral("n")) : -1;
  }

  // The order counts, since the columns are listed as they stand in the table. Fresh and upgraded
  // files are both compared with this list, which holds them to the same layout.
  static const QStringList& profileColumns() {
    static const QStringList c{
        "id TEXT NOT NULL PK", "type TEXT NOT NULL",   "active INTEGER NOT NULL", "name TEXT NOT NULL",
        "url TEXT",            "last_update TEXT NOT NULL", "update_interval INTEGER", "upload INTEGER",
        "download INTEGER",    "total INTEGER",        "expire TEXT",             "web_page_url TEXT",
        "support_url TEXT"};
    return c;
  }
};

// Builds a local profile with just the required fields; the address, interval, traffic and expiry
// fields keep their defaults. The fixed UTC time keeps the stored text independent of the
// machine's time zone.
ProfileEntry entry(QString id, QString name, bool active) {
  ProfileEntry e;
  e.id = std::move(id);
  e.type = ProfileType::local;
  e.active = active;
  e.name = std::move(name);
  e.lastUpdate = QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::UTC);
  return e;
}

// The value list is taken without a check, so the entry must be one that toSqlValues accepts.
// Errors of the database itself are returned to the caller.
Result<qint64, DatabaseError> insert(AppDatabase& db, const ProfileEntry& e) {
  return db.execute(ProfileEntry::insertSql(), e.toSqlValues().value());
}

}  // namespace

TEST_F(AppDatabaseTest, AFreshInstallationCreatesTheCurrentSchemaOnTheFirstQuery) {
  AppDatabase db(path);
  EXPECT_FALSE(QFile::exists(path));  // nothing happens before the first query

  // This count is the first query, so it is what creates the file and its tables; the checks on
  // the file must come after it.
  EXPECT_EQ(count(db, QStringLiteral("geo_asset_entries")), 0);
  EXPECT_EQ(userVersion(path), 3);
  EXPECT_EQ(columns(db, QStringLiteral("profile_entries")), profileColumns());
  EXPECT_EQ(columns(db, QStringLiteral("geo_asset_entries")),
            (QStringList{"id TEXT NOT NULL PK", "type TEXT NOT NULL", "active INTEGER NOT NULL", "name TEXT NOT NULL",
                         "provider_name TEXT NOT NULL", "version TEXT", "last_check TEXT"}));
  // Qt reports the rights of the owner and those of the current user separately, so a file that
  // only its owner may read and write shows up as four flags.
  EXPECT_EQ(QFile::permissions(path), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser |
                                          QFileDevice::WriteUser);
  EXPECT_TRUE(log.contains(QStringLiteral("[AppDatabase] populating default geo assets")));

  // The constraints hold: "active" is 0 or 1, a (name, provider) pair is unique.
  auto badActive = db.execute(ProfileEntry::insertSql(),
                              {QStringLiteral("x"), QStringLiteral("local"), qint64(2), QStringLiteral("n"),
                               SqlValue(), QStringLiteral("2024-05-01T08:30:00.000Z"), SqlValue(), SqlValue(),
                               SqlValue(), SqlValue(), SqlValue(), SqlValue(), SqlValue()});
  // The other twelve values suit their columns, so only the 2 for "active" can be the cause of the
  // refusal.
  EXPECT_FALSE(badActive.ok());
  const QString geo = QStringLiteral(
      "INSERT INTO geo_asset_entries (id, type, active, name, provider_name) VALUES (?, 'geoip', 1, 'cn', 'p')");
  // Both inserts carry the name "cn" and the provider "p" but different ids, so the second cannot
  // fail on the primary key, only on the unique pair.
  EXPECT_TRUE(db.execute(geo, {QStringLiteral("a")}).ok());
  EXPECT_FALSE(db.execute(geo, {QStringLiteral("b")}).ok());
}

TEST_F(AppDatabaseTest, AVersion1FileKeepsItsProfilesAsRemoteOnes) {
  // The first insert is positional and fills the twelve columns of the old table in order. The
  // second names its columns and leaves the optional ones NULL, so the upgrade has to copy full
  // and sparse rows alike.
  writeOldFile(1, {QString::fromLatin1(kVersion1Schema),
                   "INSERT INTO profile_entries VALUES ('p1', 1, 'First', 'https://a.example.com/sub', "
                   "'2024-05-01T08:30:00.000Z', 3600, 1, 2, 3, '2030-01-01T00:00:00.000Z', 'https://w.example.com', "
                   "NULL)",
                   "INSERT INTO profile_entries (id, active, name, last_update) VALUES ('p2', 0, 'Second', "
                   "'2024-05-02T08:30:00.000 +08:00')"});
  AppDatabase db(path);
  auto rows = db.select(QStringLiteral("SELECT * FROM profile_entries ORDER BY id"));
  ASSERT_TRUE(rows.ok()) << rows.error().message.toStdString();
  ASSERT_EQ(rows.value().size(), 2u);
  auto first = ProfileEntry::fromRow(rows.value()[0]);
  auto second = ProfileEntry::fromRow(rows.value()[1]);
  ASSERT_TRUE(first.ok() && second.ok());
  // The old table has no type to copy, so each row becomes a remote profile, even "p2", which has
  // no address.
  EXPECT_EQ(first.value().type, ProfileType::remote);
  EXPECT_EQ(second.value().type, ProfileType::remote);
  EXPECT_EQ(first.value().name, QStringLiteral("First"));
  EXPECT_TRUE(first.value().active);
  EXPECT_EQ(first.value().updateInterval, std::chrono::seconds(3600));
  EXPECT_EQ(first.value().webPageUrl, QStringLiteral("https://w.example.com"));
  // The stored time is 08:30 at +08:00, which is 00:30 UTC on the same day.
  EXPECT_EQ(second.value().lastUpdate, QDateTime(QDate(2024, 5, 2), QTime(0, 30), Qt::UTC));

  // "type" comes second here, as in a fresh file. SQLite's ADD COLUMN puts a new column last, so
  // adding it that way would fail this comparison.
  EXPECT_EQ(columns(db, QStringLiteral("profile_entries")), profileColumns());
  EXPECT_EQ(count(db, QStringLiteral("geo_asset_entries")), 0);
  EXPECT_EQ(userVersion(path), 3);
}

TEST_F(AppDatabaseTest, AFileFromANewerVersionIsOnlyMarkedAsVersion3) {
  writeOldFile(7, {QString::fromLatin1(kVersion1Schema), "CREATE TABLE later_table (x INTEGER)",
                   "INSERT INTO later_table VALUES (42)"});
  // The snapshot has to be taken before the first query of AppDatabase, which is the moment a
  // migration would change the tables.
  const auto before = schema(path);
  AppDatabase db(path);
  auto rows = db.select(QStringLiteral("SELECT x FROM later_table"));
  ASSERT_TRUE(rows.ok());
  // The foreign table and its row are still readable, so a higher version does not stop the file
  // from being opened.
  EXPECT_EQ(rows.value().size(), 1u);
  EXPECT_EQ(schema(path), before);  // no step ran, no table was touched
  // The number goes down from 7 to 3 although the tables stay as they were.
  EXPECT_EQ(userVersion(path), 3);
}

TEST_F(AppDatabaseTest, ACorruptFileGivesARememberedOpeningError) {
  {
    // The inner block ends the life of the QFile, which flushes and closes it before SQLite reads
    // the bytes.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'x'));
  }
  AppDatabase db(path);
  // Constructing the database reports nothing; the damage is noticed by the first query, which
  // returns it as an error.
  auto first = db.select(QStringLiteral("SELECT 1"));
  ASSERT_FALSE(first.ok());
  EXPECT_TRUE(first.error().message.contains(QStringLiteral("file is not a database"))) << first.error().message.toStdString();
  EXPECT_TRUE(log.contains(QStringLiteral("error opening database")));

  QFile::remove(path);  // even a repaired file is not retried by this instance
  // With the bad file gone, "SELECT 1" would succeed on a new one, so an equal error shows that
  // the first result was kept.
  EXPECT_EQ(db.execute(QStringLiteral("SELECT 1")).error(), first.error());
  // The body is empty and cannot fail by itself, so this error is the remembered one too.
  EXPECT_EQ(db.transaction([](SqliteConnection&) {}).error(), first.error());
}

TEST_F(AppDatabaseTest, AFailedMigrationStepIsRolledBackAndRemembered) {
  // A version-1 file whose table lacks a column the step copies.
  writeOldFile(1, {"CREATE TABLE profile_entries (id TEXT NOT NULL, name TEXT NOT NULL)",
                   "INSERT INTO profile_entries VALUES ('p1', 'kept')"});
  AppDatabase db(path);
  EXPECT_FALSE(db.open().ok());
  // The second call must fail as well: an instance whose migration failed does not become usable
  // by asking again.
  EXPECT_FALSE(db.open().ok());
  // Fresh connections find version 1 and the old row, so a failed step leaves neither a raised
  // version nor a half-copied table behind.
  EXPECT_EQ(userVersion(path), 1);
  EXPECT_EQ(SqliteConnection::open(path)->query(QStringLiteral("SELECT name FROM profile_entries")).size(), 1u);
}

TEST_F(AppDatabaseTest, WatchedQueriesFollowCommittedChangesOfTheirTables) {
  AppDatabase db(path);
  // The last argument names the tables whose changes cause the query to run again. The first
  // result is available at once through current(), before anything has changed.
  auto active = db.watch(QStringLiteral("SELECT id FROM profile_entries WHERE active = ? LIMIT 1"), {qint64(1)},
                         {QStringLiteral("profile_entries")});
  ASSERT_TRUE(active->current().ok());
  EXPECT_TRUE(active->current().value().empty());
  int emitted = 0;
  // Connected after the first result has been read, so the counter holds later changes only.
  QObject::connect(active.get(), &WatchedQuery::changed, [&] { ++emitted; });

  ASSERT_TRUE(insert(db, entry(QStringLiteral("a"), QStringLiteral("A"), true)).ok());
  // The counter is read straight after the insert with no event loop in between, so the signal has
  // to arrive before the call returns.
  EXPECT_EQ(emitted, 1);
  EXPECT_EQ(active->current().value().front().text(QStringLiteral("id")), QStringLiteral("a"));

  // One emission per committed transaction; none for a rolled-back one.
  ASSERT_TRUE(db.transaction([](SqliteConnection& c) {
                  // Row "a" is cleared before "b" is inserted as active, so the query with its
                  // LIMIT 1 can find only "b". Both statements change the watched table, yet the
                  // counter rises by one, from 1 to 2.
                  c.execute(QStringLiteral("UPDATE profile_entries SET active = 0"));
                  c.execute(ProfileEntry::insertSql(), entry(QStringLiteral("b"), QStringLiteral("B"), true).toSqlValues().value());
                }).ok());
  EXPECT_EQ(emitted, 2);
  EXPECT_EQ(active->current().value().front().text(QStringLiteral("id")), QStringLiteral("b"));
  EXPECT_FALSE(db.transaction([](SqliteConnection& c) {
                   c.execute(QStringLiteral("DELETE FROM profile_entries"));
                   // An exception leaving the body undoes the transaction and comes back as a
                   // failed result; it does not reach the caller.
                   throw std::runtime_error("changed my mind");
                 }).ok());
  EXPECT_EQ(emitted, 2);
  // Rows "a" and "b" are both still there, so the DELETE was really undone and not merely left
  // unannounced.
  EXPECT_EQ(count(db, QStringLiteral("profile_entries")), 2);

  // Other tables do not wake it; deleting every row does.
  ASSERT_TRUE(db.execute(QStringLiteral("INSERT INTO geo_asset_entries (id, type, active, name, provider_name) "
                                        "VALUES ('g', 'geoip', 0, 'n', 'p')"))
                  .ok());
  EXPECT_EQ(emitted, 2);
  // SQLite clears a whole table by a shortcut when DELETE has no WHERE, and its update hook is not
  // called for those rows. The case is therefore checked on its own, here as a single statement
  // and below inside a transaction.
  ASSERT_TRUE(db.execute(QStringLiteral("DELETE FROM profile_entries")).ok());
  EXPECT_EQ(emitted, 3);
  EXPECT_TRUE(active->current().value().empty());
  ASSERT_TRUE(insert(db, entry(QStringLiteral("c"), QStringLiteral("C"), true)).ok());
  ASSERT_TRUE(db.transaction([](SqliteConnection& c) { c.execute(QStringLiteral("DELETE FROM profile_entries")); }).ok());
  // Inserting "c" brings the counter to 4 and the delete inside the transaction to 5.
  EXPECT_EQ(emitted, 5);
  EXPECT_TRUE(active->current().value().empty());
}

TEST(AppDatabaseScope, LivesInTheApplicationSupportDirectory) {
  test::TempDir dir;
  test::LogCapture log;
  AppScope scope(ScopeSettings{QStringLiteral("prod"), QStringLiteral("prod")});
  scope.override(std::make_shared<AppDirectoriesHolder>(dir.path()));
  // The directories are awaited before the database is requested, because its file lies in one of
  // them.
  test::runSync(scope.get<AppDirectoriesHolder>().ready());
  ASSERT_TRUE(scope.get<AppDatabase>().open().ok());
  EXPECT_TRUE(QFile::exists(dir.file(QStringLiteral("db.sqlite"))));
}

TEST(ProfileEntry, RowsRoundTripAndBadOnesAreRefused) {
  test::TempDir dir;
  test::LogCapture log;
  AppDatabase db(dir.file(AppDatabase::fileName()));

  ProfileEntry remote;
  remote.id = QStringLiteral("r1");
  remote.type = ProfileType::remote;
  remote.name = QStringLiteral("Sub");
  remote.url = QStringLiteral("https://sub.example.com/a");
  // The offset and the 250 milliseconds are chosen so that a loss of either would show in the
  // stored text below.
  remote.lastUpdate = QDateTime(QDate(2024, 5, 1), QTime(16, 30, 0, 250), Qt::OffsetFromUTC, 8 * 3600);
  remote.updateInterval = std::chrono::hours(12);
  remote.upload = 1;
  remote.download = 2;
  // The largest 64-bit value would come back changed if the column passed through a floating-point
  // number.
  remote.total = std::numeric_limits<qint64>::max();
  remote.expire = QDateTime::fromSecsSinceEpoch(92233720368);
  ASSERT_TRUE(db.execute(ProfileEntry::insertSql(), remote.toSqlValues().value()).ok());

  auto rows = db.select(QStringLiteral("SELECT * FROM profile_entries"));
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows.value().front().text(QStringLiteral("last_update")), QStringLiteral("2024-05-01T16:30:00.250 +08:00"));
  // The interval of 12 hours is stored in seconds, as 43200.
  EXPECT_EQ(rows.value().front().integer(QStringLiteral("update_interval")), 12 * 3600);
  // QDateTime compares instants, so the entries are equal even if a time comes back in another
  // time zone than it was written in.
  EXPECT_EQ(ProfileEntry::fromRow(rows.value().front()).value(), remote);

  // An entry with an empty name is refused, while the same entry with a name passes.
  EXPECT_FALSE(entry(QStringLiteral("e"), QString(), false).validate().ok());
  EXPECT_TRUE(entry(QStringLiteral("e"), QStringLiteral("n"), false).validate().ok());

  // The statement bypasses ProfileType, and the table takes the text without complaint. It is
  // fromRow that has to refuse it, with an error naming the value and not a silent default.
  ASSERT_TRUE(db.execute(QStringLiteral("UPDATE profile_entries SET type = 'other'")).ok());
  auto unknown = ProfileEntry::fromRow(db.select(QStringLiteral("SELECT * FROM profile_entries")).value().front());
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), QStringLiteral("unknown profile type: other"));

  ProfileEntry odd = entry(QStringLiteral("o"), QStringLiteral("O"), false);
  // An offset of 30 seconds cannot be written in hours and minutes, so no value list is produced
  // and nothing could be inserted.
  odd.lastUpdate = QDateTime(QDate(2024, 5, 1), QTime(8, 30), Qt::OffsetFromUTC, 30);
  EXPECT_FALSE(odd.toSqlValues().ok());
}
