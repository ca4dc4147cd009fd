/*
 * Checks that preferences survive reopening with their kinds intact and that no failure damages
 * the file on disk. Values go in through asynchronous set and remove calls, which the tests run to
 * completion, and are then read from a newly opened store or straight from the file. Bad JSON is
 * refused when the store opens, but a value of an unsupported kind only when its key is read. The
 * last test goes below the store and kills a process that is busy in writeFileAtomically.
 */
#include "platform/preference_store/atomic_file.h"
#include "platform/preference_store/preference_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>

#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

}  // namespace

TEST(PreferenceStore, KeepsTheFiveKindsAcrossReopening) {
  test::TempDir dir;
  QString path = dir.file(QStringLiteral("prefs.json"));
  {
    // The file does not exist yet, and opening must still succeed. The scope ends this store, so
    // the reads below can only be served from the file.
    auto store = PreferenceStore::open(path);
    EXPECT_TRUE(test::runSync(store->set(QStringLiteral("t"), QStringLiteral("文本"))));
    EXPECT_TRUE(test::runSync(store->set(QStringLiteral("b"), true)));
    EXPECT_TRUE(test::runSync(store->set(QStringLiteral("i"), qint64(1) << 40)));
    EXPECT_TRUE(test::runSync(store->set(QStringLiteral("d"), 2.0)));
    EXPECT_TRUE(test::runSync(store->set(QStringLiteral("l"), QStringList{"a", "b"})));
    EXPECT_TRUE(test::runSync(store->set(QStringLiteral("gone"), QStringLiteral("x"))));
    EXPECT_TRUE(test::runSync(store->remove(QStringLiteral("gone"))));
  }
  auto store = PreferenceStore::open(path);
  EXPECT_EQ(store->get("t"), PreferenceValue(QStringLiteral("文本")));
  EXPECT_EQ(store->get("b"), PreferenceValue(true));
  EXPECT_EQ(store->get("i"), PreferenceValue(qint64(1) << 40));
  EXPECT_EQ(store->get("d"), PreferenceValue(2.0));  // stays a double, not an integer
  EXPECT_EQ(store->get("l"), PreferenceValue(QStringList{"a", "b"}));
  EXPECT_FALSE(store->get("gone"));

  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
  // The mask keeps the permission bits; only the owner may read or write.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(PreferenceStore, CorruptFilesFailToOpenAndForeignKindsFailToRead) {
  test::TempDir dir;
  QString path = dir.file(QStringLiteral("prefs.json"));
  // An object cut short, valid JSON whose root is no object, and bytes that are not UTF-8.
  for (QByteArray bad : {QByteArray("{\"a\": "), QByteArray("[1, 2]"), QByteArray("\xff\xfe")}) {
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bad);
    f.close();
    EXPECT_THROW(PreferenceStore::open(path), PreferenceStoreError) << bad.toStdString();
  }
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(R"({"obj": {"x": 1}, "mixed": ["a", 1], "ok": "yes"})");
  f.close();
  auto store = PreferenceStore::open(path);
  // Both keys hold valid JSON, so opening succeeded. A list must be text throughout: the 1 in
  // "mixed" spoils it.
  EXPECT_THROW(store->get("obj"), PreferenceKindError);
  EXPECT_THROW(store->get("mixed"), PreferenceKindError);
  // A write elsewhere keeps the values it cannot read.
  EXPECT_TRUE(test::runSync(store->set(QStringLiteral("new"), true)));
  // Parsed directly, because the store itself refuses to return "obj".
  auto reread = nlohmann::json::parse(readAll(path).toStdString());
  EXPECT_EQ(reread["obj"]["x"], 1);
  EXPECT_EQ(reread["ok"], "yes");
}

TEST(PreferenceStore, AFailedWriteLeavesTheOldFileIntact) {
  test::TempDir dir;
  QString path = dir.file(QStringLiteral("prefs.json"));
  auto store = PreferenceStore::open(path);
  ASSERT_TRUE(test::runSync(store->set(QStringLiteral("k"), QStringLiteral("old"))));
  QByteArray before = readAll(path);
  // A folder where the temporary file would go makes every write fail.
  ASSERT_TRUE(QDir().mkpath(path + QStringLiteral(".tmp/blocker")));
  // The blocker makes the .tmp path a folder with content, so it can be neither opened as a file
  // nor replaced by one.
  EXPECT_FALSE(test::runSync(store->set(QStringLiteral("k"), QStringLiteral("new"))));
  EXPECT_EQ(readAll(path), before);
}

TEST(PreferenceStore, BurstsOfWritesAllCompleteAndTheLastValueWins) {
  test::TempDir dir;
  QString path = dir.file(QStringLiteral("prefs.json"));
  auto store = PreferenceStore::open(path);
  std::vector<QCoro::Task<bool>> writes;
  // All fifty writes are issued before any result is awaited. The values run from 0 to 49, so a
  // fresh store must read 49.
  for (qint64 i = 0; i < 50; ++i) writes.push_back(store->set(QStringLiteral("n"), i));
  for (auto& w : writes) EXPECT_TRUE(test::runSync(std::move(w)));
  EXPECT_EQ(PreferenceStore::open(path)->get("n"), PreferenceValue(qint64(49)));
}

TEST(AtomicFile, AProcessKilledMidWriteLeavesAParsableFile) {
  test::TempDir dir;
  QString path = dir.file(QStringLiteral("prefs.json"));
  // A valid file exists before the fork, so even a kill ahead of the child's first write leaves
  // something to parse.
  ASSERT_TRUE(writeFileAtomically(path, R"({"v": 0})").isEmpty());
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Large documents keep the writer busy so that the kill lands mid-write.
    for (int i = 1;; ++i) {
      nlohmann::json doc;
      doc["v"] = i;
      doc["padding"] = std::string(256 * 1024, 'x');
      writeFileAtomically(path, QByteArray::fromStdString(doc.dump()));
    }
  }
  usleep(150 * 1000);
  // SIGKILL cannot be caught, so no cleanup runs in the child. The wait below makes sure it is
  // gone before the file is read.
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  auto doc = nlohmann::json::parse(readAll(path).toStdString(), nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  // Which number is there depends on timing: 0 or that of a later completed write.
  EXPECT_TRUE(doc.contains("v"));
}
