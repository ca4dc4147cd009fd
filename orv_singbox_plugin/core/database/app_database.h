#pragma once
// AppDatabase: the profile database "db.sqlite" in the application-support
// directory (readable by the user only), schema version 3 kept in SQLite's
// user_version.
//
// The connection opens at the first query, not at construction. Opening
// creates a new database (user_version 0) with every table, or runs the
// migration steps from the stored version up to 3, each step together with
// its new user_version in one transaction; a stored version above 3 runs no
// step and is rewritten as 3. An error while opening or migrating (a corrupt
// file, a failed step) is remembered: that query and every later one give it.
//
// Queries run synchronously on the calling (UI) thread: the database holds a
// handful of profile rows and each statement takes microseconds, so a worker
// hop would cost more than it saves. Opening and migrating happen once.
//
// Watched queries: watch() gives a WatchedQuery that runs its SELECT at once
// and again after every committed change to one of its tables (also when the
// rows are the same), emitting changed() each time.
//
// Every value is bound as a parameter; callers never splice values into SQL.

#include "database_schema.h"
#include "sqlite_connection.h"
#include "../utils/app_scope.h"
#include "common/result/result.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

struct DatabaseError {
  QString message;
  QString toString() const { return message; }
  bool operator==(const DatabaseError&) const = default;
};

using Rows = std::vector<SqlRow>;

class WatchedQuery;

class AppDatabase : public QObject {
  Q_OBJECT
 public:
  static QString fileName() { return QStringLiteral("db.sqlite"); }
  static constexpr int schemaVersion = DatabaseSchema::version;

  // The file "db.sqlite" in the application-support directory (resolved at
  // the first query).
  explicit AppDatabase(AppScope& scope);
  explicit AppDatabase(QString path);
  ~AppDatabase() override;

  // Opens and migrates once; later calls give the remembered outcome.
  Result<void, DatabaseError> open();

  Result<Rows, DatabaseError> select(const QString& sql, const std::vector<SqlValue>& params = {});
  // Gives the number of changed rows.
  Result<qint64, DatabaseError> execute(const QString& sql, const std::vector<SqlValue>& params = {});
  // Runs body in one transaction; an exception thrown by body rolls back and
  // becomes the error. body uses the connection it is given.
  Result<void, DatabaseError> transaction(const std::function<void(SqliteConnection&)>& body);

  std::unique_ptr<WatchedQuery> watch(QString sql, std::vector<SqlValue> params, QStringList tables);

 signals:
  // After a committed change: the tables whose rows changed.
  void tablesChanged(const QStringList& tables);

 private:
  Result<void, DatabaseError> openOnce();
  template <typename F>
  auto run(F&& f) -> Result<decltype(f(std::declval<SqliteConnection&>())), DatabaseError>;
  void flushChanges();

  std::function<QString()> path_;
  std::unique_ptr<SqliteConnection> connection_;
  std::optional<DatabaseError> openError_;
  QSet<QString> pending_;
};

class WatchedQuery : public QObject {
  Q_OBJECT
 public:
  WatchedQuery(AppDatabase& db, QString sql, std::vector<SqlValue> params, QStringList tables);
  const Result<Rows, DatabaseError>& current() const { return current_; }

 signals:
  void changed();

 private:
  void refresh();

  AppDatabase& db_;
  QString sql_;
  std::vector<SqlValue> params_;
  QStringList tables_;
  Result<Rows, DatabaseError> current_ = Result<Rows, DatabaseError>::success({});
};

}  // namespace quorvel
