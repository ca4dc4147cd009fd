/*
 * Keeps one lazily opened SQLite connection and tells watchers which tables changed. Every public
 * query goes through run(), which opens the database if needed, calls the statement and then
 * flushes the table names that the connection's row hook gathered in pending_. The flush emits
 * tablesChanged, on which each WatchedQuery that names one of those tables selects again.
 */
#include "app_database.h"

#include "../directories/app_directories.h"
#include "../logger/logger.h"

#include <QDir>
#include <QFile>

namespace quorvel {

namespace {

const Logger& log() {
  static const Logger l(QStringLiteral("AppDatabase"));
  return l;
}

constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// Creates the file readable by the user only before SQLite opens it (SQLite
// gives its journal files the permissions of the database file).
void prepareFile(const QString& path) {
  QFile file(path);
  if (!file.exists()) {
    if (!file.open(QIODevice::WriteOnly)) throw SqliteError("open: cannot create " + path.toStdString());
    file.close();
  }
  // Applied to an existing file too, so wider permissions are narrowed again at every opening.
  file.setPermissions(ownerOnly);
}

// A file just made by prepareFile is empty and reads as version 0, so it takes the create branch.
// With version 3 current, a stored 1 enters the loop and repeats it until migrateFrom's return
// value reaches 3.
void migrate(SqliteConnection& db) {
  const int stored = db.userVersion();
  if (stored == 0) {
    log().debug(QStringLiteral("creating database schema v%1").arg(DatabaseSchema::version));
    db.transaction([&db] {
      DatabaseSchema::create(db);
      db.setUserVersion(DatabaseSchema::version);
    });
    return;
  }
  if (stored == DatabaseSchema::version) return;
  log().debug(QStringLiteral("migrating database from v%1 to v%2").arg(stored).arg(DatabaseSchema::version));
  int current = stored;
  while (current < DatabaseSchema::version) {
    db.transaction([&db, &current] {
      current = DatabaseSchema::migrateFrom(db, current);
      db.setUserVersion(current);
    });
  }
  if (current != DatabaseSchema::version) db.setUserVersion(DatabaseSchema::version);
}

}  // namespace

AppDatabase::AppDatabase(AppScope& scope)
    : path_([&scope] { return QDir(scope.get<AppDirectoriesHolder>().value().baseDir).filePath(fileName()); }) {}

AppDatabase::AppDatabase(QString path) : path_([path] { return path; }) {}

AppDatabase::~AppDatabase() = default;

Result<void, DatabaseError> AppDatabase::open() {
  if (connection_) return Result<void, DatabaseError>::success();
  // A failed opening is not tried again during the life of this object.
  if (openError_) return Result<void, DatabaseError>::failure(*openError_);
  return openOnce();
}

Result<void, DatabaseError> AppDatabase::openOnce() {
  try {
    const QString path = path_();
    prepareFile(path);
    auto connection = SqliteConnection::open(path);
    migrate(*connection);
    // The hooks are set after migrate(), so rows written by schema steps are not announced.
    // connection_ is assigned last: an attempt that throws leaves it null and sets openError_
    // instead.
    connection->onRowChange([this](const QString& table) { pending_.insert(table); });
    connection->onRollback([this] { pending_.clear(); });
    connection_ = std::move(connection);
    return Result<void, DatabaseError>::success();
  } catch (const std::exception& e) {
    openError_ = DatabaseError{QString::fromStdString(e.what())};
    log().error(QStringLiteral("error opening database"), openError_->message);
    return Result<void, DatabaseError>::failure(*openError_);
  }
}

template <typename F>
auto AppDatabase::run(F&& f) -> Result<decltype(f(std::declval<SqliteConnection&>())), DatabaseError> {
  using T = decltype(f(std::declval<SqliteConnection&>()));
  using R = Result<T, DatabaseError>;
  auto opened = open();
  if (!opened.ok()) return R::failure(opened.error());
  const qint64 changesBefore = connection_->totalChanges();
  // Changes the row hook does not see (SQLite empties a table without
  // visiting its rows) mark every table as changed.
  auto noteUnseenChanges = [&] {
    // Example: a DELETE without WHERE on five rows raises the total by 5 while pending_ stays
    // empty, so "*" is noted and every watcher refreshes.
    if (connection_->totalChanges() != changesBefore && pending_.isEmpty()) pending_.insert(QStringLiteral("*"));
  };
  try {
    if constexpr (std::is_void_v<T>) {
      f(*connection_);
      noteUnseenChanges();
      flushChanges();
      return R::success();
    } else {
      // The result is held while the flush runs, because watchers may query again before it is
      // returned.
      T value = f(*connection_);
      noteUnseenChanges();
      flushChanges();
      return R::success(std::move(value));
    }
  } catch (const std::exception& e) {
    // Names still pending belong to changes that were not rolled back, since a rollback empties
    // the set; they are announced despite the error.
    flushChanges();
    return R::failure(DatabaseError{QString::fromStdString(e.what())});
  }
}

Result<Rows, DatabaseError> AppDatabase::select(const QString& sql, const std::vector<SqlValue>& params) {
  return run([&](SqliteConnection& db) { return db.query(sql, params); });
}

Result<qint64, DatabaseError> AppDatabase::execute(const QString& sql, const std::vector<SqlValue>& params) {
  return run([&](SqliteConnection& db) { return db.execute(sql, params); });
}

Result<void, DatabaseError> AppDatabase::transaction(const std::function<void(SqliteConnection&)>& body) {
  // The flush follows the commit, so a body that writes two tables gives one signal with both
  // names.
  return run([&](SqliteConnection& db) { db.transaction([&] { body(db); }); });
}

void AppDatabase::flushChanges() {
  // Inside an open transaction the names stay pending, as a rollback may still discard them.
  if (!connection_ || connection_->inTransaction() || pending_.isEmpty()) return;
  const QStringList tables(pending_.begin(), pending_.end());
  // Cleared before the signal: a watcher's select comes back through run() to this method and
  // would otherwise emit the same tables again.
  pending_.clear();
  emit tablesChanged(tables);
}

std::unique_ptr<WatchedQuery> AppDatabase::watch(QString sql, std::vector<SqlValue> params, QStringList tables) {
  return std::make_unique<WatchedQuery>(*this, std::move(sql), std::move(params), std::move(tables));
}

// Holds the database by reference, so it must not outlive it. The table list is not derived from
// the SQL: a joined table left out of it triggers no refresh.
WatchedQuery::WatchedQuery(AppDatabase& db, QString sql, std::vector<SqlValue> params, QStringList tables)
    : db_(db), sql_(std::move(sql)), params_(std::move(params)), tables_(std::move(tables)) {
  connect(&db_, &AppDatabase::tablesChanged, this, [this](const QStringList& changed) {
    for (const QString& t : changed) {
      if (t == QStringLiteral("*") || tables_.contains(t)) {
        refresh();
        // One refresh per signal, however many of the changed tables match.
        return;
      }
    }
  });
  current_ = db_.select(sql_, params_);
}

void WatchedQuery::refresh() {
  // A failed select replaces the earlier rows with its error, and changed() is emitted all the
  // same.
  current_ = db_.select(sql_, params_);
  emit changed();
}

}  // namespace quorvel
