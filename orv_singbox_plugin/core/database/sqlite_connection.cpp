/*
 * Wraps one SQLite handle: single statements are prepared, bound and stepped through the private
 * Statement class, and results are copied into rows that no longer depend on the statement.
 * executeScript bypasses Statement and can run several statements in one call. Transactions are
 * built from executeScript, with depth_ telling the outermost call from nested ones. Hooks
 * registered at opening pass row changes and rollbacks to the callbacks held by the connection.
 */
#include "sqlite_connection.h"

#include <sqlite3.h>

namespace quorvel {

namespace {

[[noreturn]] void fail(sqlite3* db, int code, const QString& what) {
  const char* message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw SqliteError(what.toStdString() + ": " + message);
}

}  // namespace

const SqlValue& SqlRow::at(const QString& column) const {
  const qsizetype i = columns_->indexOf(column);
  if (i < 0) throw SqliteError("no column " + column.toStdString());
  return values_[size_t(i)];
}

std::optional<qint64> SqlRow::integer(const QString& column) const {
  const SqlValue& v = at(column);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  // No conversion takes place: a REAL 5.0 or a text "5" throws instead of giving 5.
  if (const qint64* n = std::get_if<qint64>(&v)) return *n;
  throw SqliteError("column " + column.toStdString() + " does not hold an integer");
}

std::optional<QString> SqlRow::text(const QString& column) const {
  const SqlValue& v = at(column);
  if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
  if (const QString* s = std::get_if<QString>(&v)) return *s;
  throw SqliteError("column " + column.toStdString() + " does not hold a text");
}

// One prepared statement, finalized when it goes out of scope.
class SqliteConnection::Statement {
 public:
  Statement(sqlite3* db, const QString& sql) : db_(db) {
    const QByteArray text = sql.toUtf8();
    // Only the first statement of the text is compiled. Text with nothing but blanks or comments
    // succeeds with a null statement, which the check below refuses.
    const int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) fail(db, rc, QStringLiteral("prepare"));
    if (!stmt_) throw SqliteError("empty statement");
  }
  ~Statement() { sqlite3_finalize(stmt_); }

  void bind(const std::vector<SqlValue>& params) {
    // SQLite would treat unbound parameters as NULL, so a wrong count is refused before anything
    // runs.
    if (int(params.size()) != sqlite3_bind_parameter_count(stmt_)) throw SqliteError("wrong number of parameters");
    for (size_t i = 0; i < params.size(); ++i) {
      const int index = int(i) + 1;
      int rc = SQLITE_OK;
      if (const qint64* n = std::get_if<qint64>(&params[i])) {
        rc = sqlite3_bind_int64(stmt_, index, *n);
      } else if (const double* d = std::get_if<double>(&params[i])) {
        rc = sqlite3_bind_double(stmt_, index, *d);
      } else if (const QString* s = std::get_if<QString>(&params[i])) {
        const QByteArray utf8 = s->toUtf8();
        // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because utf8 is destroyed
        // at the end of this branch, before the statement is stepped.
        rc = sqlite3_bind_text(stmt_, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
      } else {
        rc = sqlite3_bind_null(stmt_, index);
      }
      if (rc != SQLITE_OK) fail(db_, rc, QStringLiteral("bind"));
    }
  }

  // Steps once; true while a row is available.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(db_, rc, QStringLiteral("step"));
  }

  std::shared_ptr<const QStringList> columns() const {
    auto names = std::make_shared<QStringList>();
    for (int i = 0; i < sqlite3_column_count(stmt_); ++i) *names << QString::fromUtf8(sqlite3_column_name(stmt_, i));
    return names;
  }

  std::vector<SqlValue> row() const {
    std::vector<SqlValue> values;
    for (int i = 0; i < sqlite3_column_count(stmt_); ++i) {
      switch (sqlite3_column_type(stmt_, i)) {
        case SQLITE_INTEGER: values.emplace_back(qint64(sqlite3_column_int64(stmt_, i))); break;
        case SQLITE_FLOAT: values.emplace_back(sqlite3_column_double(stmt_, i)); break;
        case SQLITE_NULL: values.emplace_back(std::monostate{}); break;
        default: {
          // The text is fetched before its length, because fetching may convert the value and
          // column_bytes then counts the converted bytes. A BLOB also lands here and is read as
          // UTF-8 text.
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
          values.emplace_back(QString::fromUtf8(text, sqlite3_column_bytes(stmt_, i)));
        }
      }
    }
    return values;
  }

 private:
  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

std::unique_ptr<SqliteConnection> SqliteConnection::open(const QString& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // The message is copied first because it belongs to the handle, and the handle has to be
    // closed even when opening failed.
    const std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw SqliteError("open: " + message);
  }
  sqlite3_extended_result_codes(db, 1);
  auto connection = std::unique_ptr<SqliteConnection>(new SqliteConnection(db));
  // SQLite calls this while the changing statement is still running, so the callback must not run
  // SQL on this connection; the change it reports may still be rolled back.
  sqlite3_update_hook(
      db,
      [](void* self, int, const char*, const char* table, sqlite3_int64) {
        auto* c = static_cast<SqliteConnection*>(self);
        if (c->rowChange_) c->rowChange_(QString::fromUtf8(table));
      },
      connection.get());
  sqlite3_rollback_hook(
      db,
      [](void* self) {
        auto* c = static_cast<SqliteConnection*>(self);
        if (c->rollback_) c->rollback_();
      },
      connection.get());
  return connection;
}

SqliteConnection::~SqliteConnection() { sqlite3_close_v2(db_); }

void SqliteConnection::executeScript(const QString& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const std::string message = error ? error : sqlite3_errstr(rc);
    sqlite3_free(error);
    throw SqliteError("execute: " + message);
  }
}

qint64 SqliteConnection::execute(const QString& sql, const std::vector<SqlValue>& params) {
  Statement s(db_, sql);
  s.bind(params);
  while (s.step()) {
  }
  return sqlite3_changes64(db_);
}

std::vector<SqlRow> SqliteConnection::query(const QString& sql, const std::vector<SqlValue>& params) {
  Statement s(db_, sql);
  s.bind(params);
  std::vector<SqlRow> rows;
  std::shared_ptr<const QStringList> columns = s.columns();
  while (s.step()) rows.emplace_back(columns, s.row());
  return rows;
}

void SqliteConnection::transaction(const std::function<void()>& body) {
  const QString savepoint = QStringLiteral("quorvel_%1").arg(depth_);
  // BEGIN IMMEDIATE takes the write lock up front, so a busy database fails before body runs. A
  // call nested once finds depth_ at 1 and opens savepoint quorvel_1.
  executeScript(depth_ == 0 ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("SAVEPOINT ") + savepoint);
  ++depth_;
  try {
    body();
  } catch (...) {
    // Lowering depth_ first brings back the value this call started with, so the statement below
    // matches the one that opened this level. ROLLBACK TO leaves its savepoint open, hence the
    // RELEASE.
    --depth_;
    // A failing rollback, for example after SQLite has already rolled back by itself, must not
    // replace the exception from body.
    try {
      executeScript(depth_ == 0 ? QStringLiteral("ROLLBACK")
                                : QStringLiteral("ROLLBACK TO ") + savepoint + QStringLiteral("; RELEASE ") + savepoint);
    } catch (...) {
    }
    throw;
  }
  --depth_;
  executeScript(depth_ == 0 ? QStringLiteral("COMMIT") : QStringLiteral("RELEASE ") + savepoint);
}

int SqliteConnection::userVersion() {
  const auto rows = query(QStringLiteral("PRAGMA user_version"));
  if (rows.empty()) return 0;
  return int(rows.front().integer(rows.front().columns().front()).value_or(0));
}

void SqliteConnection::setUserVersion(int version) {
  // PRAGMA takes no bound parameters; the value is a number we produce.
  executeScript(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void SqliteConnection::onRowChange(std::function<void(const QString&)> callback) { rowChange_ = std::move(callback); }
void SqliteConnection::onRollback(std::function<void()> callback) { rollback_ = std::move(callback); }
// Autocommit is off between BEGIN and COMMIT. Asking SQLite also covers a transaction begun
// through executeScript, which leaves depth_ unchanged.
bool SqliteConnection::inTransaction() const { return sqlite3_get_autocommit(db_) == 0; }
qint64 SqliteConnection::totalChanges() const { return sqlite3_total_changes64(db_); }

}  // namespace quorvel
