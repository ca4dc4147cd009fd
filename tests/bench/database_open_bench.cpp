// Times opening the profile database at its first query: creating a fresh
// one, migrating a version-1 file holding 200 profiles, and opening a current
// one. Median of 21 runs each; prints one line per figure.

#include "orv_singbox_plugin/core/database/app_database.h"
#include "orv_singbox_plugin/core/logger/log_printers.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using quorvel::AppDatabase;
using quorvel::SqliteConnection;

// Creates the old table by hand, because AppDatabase would set up the current schema and leave
// nothing to migrate.
void writeVersion1(const QString& path, int profiles) {
  auto db = SqliteConnection::open(path);
  db->executeScript(QStringLiteral(
      "CREATE TABLE \"profile_entries\" (\"id\" TEXT NOT NULL, \"active\" INTEGER NOT NULL CHECK (\"active\" IN "
      "(0, 1)), \"name\" TEXT NOT NULL, \"url\" TEXT NULL, \"last_update\" TEXT NOT NULL, \"update_interval\" "
      "INTEGER NULL, \"upload\" INTEGER NULL, \"download\" INTEGER NULL, \"total\" INTEGER NULL, \"expire\" TEXT "
      "NULL, \"web_page_url\" TEXT NULL, \"support_url\" TEXT NULL, PRIMARY KEY (\"id\"));"));
  // One transaction for the inserts; outside one, SQLite would commit each row separately and slow
  // the preparation.
  db->transaction([&] {
    for (int i = 0; i < profiles; ++i) {
      // Columns left out here allow null, and 0 satisfies the check on "active".
      db->execute(QStringLiteral("INSERT INTO profile_entries (id, active, name, url, last_update) VALUES (?, 0, ?, ?, ?)"),
                  {QStringLiteral("id-%1").arg(i), QStringLiteral("Profile %1").arg(i),
                   QStringLiteral("https://sub.example.com/%1").arg(i), QStringLiteral("2024-05-01T08:30:00.000Z")});
    }
  });
  // Marks the file as version 1. Without this it would keep SQLite's default of 0 and not count as
  // an old file to migrate.
  db->setUserVersion(1);
}

// Median milliseconds of `runs` first queries; prepare() sets up each file.
double median(int runs, const std::function<void(const QString&)>& prepare) {
  std::vector<double> samples;
  for (int i = 0; i < runs; ++i) {
    // A new directory per round, so no file from an earlier round is reused. It is declared before
    // the database and therefore removed after the database is closed.
    QTemporaryDir dir;
    const QString path = dir.filePath(AppDatabase::fileName());
    // Runs before the clock starts, so writing the old file or creating the current one is not
    // counted.
    prepare(path);
    QElapsedTimer timer;
    timer.start();
    AppDatabase db(path);
    // The clock covers construction and this first query together, since opening is put off until
    // then. The table has to exist in all three cases, after creation, migration or a plain open.
    auto rows = db.select(QStringLiteral("SELECT count(*) FROM profile_entries"));
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    if (!rows.ok()) {
      std::fprintf(stderr, "database error: %s\n", qPrintable(rows.error().message));
      std::exit(1);
    }
    samples.push_back(ms);
  }
  // The 21 runs used here put the median at index 10.
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  quorvel::LoggerController::setConsolePrinter(
      std::make_unique<quorvel::ConsolePrinter>([](const QString&) {}));
  constexpr int runs = 21;
  // Prepares nothing, so the path has no file and the first query has to create the schema.
  const double fresh = median(runs, [](const QString&) {});
  const double migrate = median(runs, [](const QString& p) { writeVersion1(p, 200); });
  // The temporary creates the current schema and is destroyed at the end of the statement, so the
  // timed database finds a finished file.
  const double current = median(runs, [](const QString& p) { AppDatabase(p).open(); });
  std::printf("database open, fresh file (create schema v3): median %.2f ms (%d runs)\n", fresh, runs);
  std::printf("database open, migrate v1 -> v3 with 200 profiles: median %.2f ms (%d runs)\n", migrate, runs);
  std::printf("database open, current file: median %.2f ms (%d runs)\n", current, runs);
  return 0;
}
