#pragma once
// A thin RAII layer over one SQLite connection. Every value reaches SQL as a
// bound parameter; SQL text is never built from values. Errors throw
// SqliteError with SQLite's message; AppDatabase turns them into values.
//
//   auto db = SqliteConnection::open(path);
//   db->execute("INSERT INTO t (a) VALUES (?)", {qint64(1)});
//   for (const SqlRow& row : db->query("SELECT a FROM t")) row.integer("a");
//
// A connection is used from one thread at a time.

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quorvel {

class SqliteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// NULL, INTEGER, REAL or TEXT.
using SqlValue = std::variant<std::monostate, qint64, double, QString>;

// One result row: column names and values in the order of the SELECT.
class SqlRow {
 public:
  SqlRow(std::shared_ptr<const QStringList> columns, std::vector<SqlValue> values)
      : columns_(std::move(columns)), values_(std::move(values)) {}

  const QStringList& columns() const { return *columns_; }
  const std::vector<SqlValue>& values() const { return values_; }
  // The value of the named column; throws SqliteError when there is none.
  const SqlValue& at(const QString& column) const;
  bool isNull(const QString& column) const { return std::holds_alternative<std::monostate>(at(column)); }
  // Typed readers: nothing for NULL; throw SqliteError for another type.
  std::optional<qint64> integer(const QString& column) const;
  std::optional<QString> text(const QString& column) const;

  bool operator==(const SqlRow& other) const { return *columns_ == *other.columns_ && values_ == other.values_; }

 private:
  std::shared_ptr<const QStringList> columns_;
  std::vector<SqlValue> values_;
};

class SqliteConnection {
 public:
  // Opens (creating when missing) the database file. Throws SqliteError.
  static std::unique_ptr<SqliteConnection> open(const QString& path);
  ~SqliteConnection();
  SqliteConnection(const SqliteConnection&) = delete;
  SqliteConnection& operator=(const SqliteConnection&) = delete;

  // Runs one or more statements without parameters (schema changes).
  void executeScript(const QString& sql);
  // Runs one statement; gives the number of rows it changed.
  qint64 execute(const QString& sql, const std::vector<SqlValue>& params = {});
  std::vector<SqlRow> query(const QString& sql, const std::vector<SqlValue>& params = {});

  // Runs body inside BEGIN IMMEDIATE ... COMMIT; an exception rolls back and
  // propagates. Nested calls use savepoints.
  void transaction(const std::function<void()>& body);

  int userVersion();
  void setUserVersion(int version);

  // Called with the table name of every row inserted, updated or deleted; and
  // once when a transaction rolls back.
  void onRowChange(std::function<void(const QString& table)> callback);
  void onRollback(std::function<void()> callback);
  bool inTransaction() const;
  // Rows changed since the connection opened.
  qint64 totalChanges() const;
  sqlite3* handle() const { return db_; }

 private:
  explicit SqliteConnection(sqlite3* db) : db_(db) {}
  class Statement;

  sqlite3* db_;
  int depth_ = 0;
  std::function<void(const QString&)> rowChange_;
  std::function<void()> rollback_;
};

}  // namespace quorvel
