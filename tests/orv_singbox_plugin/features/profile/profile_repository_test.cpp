// The profile repository, AddProfile and ActiveProfile against the real core
// library (validation) and real SQLite files.

#include "orv_singbox_plugin/features/profile/data/profile_dao.h"
#include "orv_singbox_plugin/features/profile/notifier/add_profile.h"
#include "orv_singbox_plugin/features/profile/notifier/active_profile.h"
#include "orv_singbox_plugin/support/profile_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The members are built in this order: the log capture comes first so that it is in place while
// the installation is set up, and repo refers into app, so it must follow it.
struct ProfileRepositoryTest : ::testing::Test {
  test::LogCapture log;
  test::Installation app;
  ProfileRepositoryImpl& repo = app.repository;
};

// The real core, noting the mode of the temporary file it is handed.
class ModeNotingCore : public SingboxService {
 public:
  // Holds no flags until validateConfigByPath has been called.
  QFileDevice::Permissions tempMode;
  void init() override {}
  QCoro::Task<CoreResult> setup(AppDirectories d, bool debug) override { return core().setup(d, debug); }
  QCoro::Task<CoreResult> validateConfigByPath(QString path, QString tempPath, bool debug) override {
    // This is a plain function, not a coroutine, so the mode is read at the call itself, before
    // validation starts and before the repository can remove the file.
    tempMode = QFile::permissions(tempPath);
    return core().validateConfigByPath(path, tempPath, debug);
  }
  QCoro::Task<CoreResult> changeOptions(QString o) override { return core().changeOptions(o); }
  QCoro::Task<CoreResult> start(QString p, bool m) override { return core().start(p, m); }
  QCoro::Task<CoreResult> stop() override { return core().stop(); }
  QCoro::Task<CoreResult> restart(QString p, bool m) override { return core().restart(p, m); }
  QCoro::Task<CoreResult> urlTest(QString t) override { return core().urlTest(t); }
  SingboxStatusFeed& watchStatus() override { return core().watchStatus(); }
  std::shared_ptr<ActiveGroupsFeed> watchActiveGroups() override { return core().watchActiveGroups(); }

 private:
  // Calls are passed on to the shared core. The empty init above means that this wrapper never
  // initialises that core itself.
  static SingboxService& core() { return test::sharedCore(); }
};

}  // namespace

TEST_F(ProfileRepositoryTest, DocumentsHoldingPasswordsAreReadableByTheUserOnly) {
  ModeNotingCore core;
  // Adding by content must work without a client, so the factory throws if it is ever asked for
  // one.
  ProfileRepositoryImpl repository(app.db, app.paths, core, [] () -> SubscriptionHttpClient& {
    throw std::logic_error("no downloads here");
  });
  ASSERT_TRUE(test::runSync(repository.addByContent(test::validDocument(), true, QStringLiteral("p"))).ok());
  constexpr QFileDevice::Permissions ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
  // Qt can report the rights of the current user next to those of the owner. The user bits are
  // masked out so that the comparison rests on the owner, group and other bits.
  EXPECT_EQ(core.tempMode & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly);
  const QStringList files = app.configFiles();
  ASSERT_EQ(files.size(), 1);
  EXPECT_EQ(QFile::permissions(app.paths.directory() + QLatin1Char('/') + files[0]) &
                ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
            ownerOnly);
}

// Names need not be unique: the same name added twice gives two rows with their own ids and files.
// Activating the second one must clear the flag on the first.
TEST_F(ProfileRepositoryTest, AddByContentStoresAValidatedLocalProfileAndKeepsOneActive) {
  const ProfileResult first = test::runSync(repo.addByContent(test::validDocument(), true, QStringLiteral("first")));
  ASSERT_TRUE(first.ok()) << first.error().toString().toStdString();
  ASSERT_TRUE(test::runSync(repo.addByContent(test::validDocument(2), true, QStringLiteral("first"))).ok());

  auto rows = app.rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_NE(rows[0].id, rows[1].id);
  EXPECT_EQ(rows[0].name, rows[1].name);
  EXPECT_EQ(rows[0].type, ProfileType::local);
  EXPECT_FALSE(rows[0].url.has_value());
  EXPECT_EQ(int(rows[0].active) + int(rows[1].active), 1);
  EXPECT_TRUE(rows[1].active);
  // Each file is named after the id of its row. The ids have no fixed order, so the expected list
  // is sorted before it is compared with the directory listing.
  QStringList expected{rows[0].id + QStringLiteral(".json"), rows[1].id + QStringLiteral(".json")};
  expected.sort();
  EXPECT_EQ(app.configFiles(), expected);

  auto byName = test::runSync(repo.getByName(QStringLiteral("first")));
  ASSERT_TRUE(byName.ok());
  ASSERT_TRUE(byName.value().has_value());
  EXPECT_FALSE(byName.value()->isRemote());
  // The name look-up respects case, and finding nothing is a successful result that holds an empty
  // optional, not a failure.
  EXPECT_FALSE(test::runSync(repo.getByName(QStringLiteral("FIRST"))).value().has_value());
}

TEST_F(ProfileRepositoryTest, RejectedConfigurationLeavesNoRowAndNoTemporaryFile) {
  auto result = test::runSync(repo.addByContent(test::invalidDocument(), true, QStringLiteral("bad")));
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, ProfileFailure::Kind::invalidConfig);
  // The message has to name the place in the configuration that was rejected, here the first
  // outbound.
  EXPECT_TRUE(result.error().message.startsWith(QStringLiteral("outbounds[0].")));
  EXPECT_TRUE(app.rows().empty());
  for (const QString& f : app.configFiles()) EXPECT_FALSE(f.endsWith(QStringLiteral(".tmp.json"))) << f.toStdString();
}

// Deletion builds a file name from the id, so an id that contains a path could reach other files.
// Such ids must be refused before anything is removed.
TEST_F(ProfileRepositoryTest, DeleteRemovesRowAndFileAndRefusesIdsThatLeaveTheFolder) {
  ASSERT_TRUE(test::runSync(repo.addByContent(test::validDocument(), true, QStringLiteral("p"))).ok());
  const QString id = app.rows().at(0).id;
  ASSERT_TRUE(test::runSync(repo.deleteById(id)).ok());
  EXPECT_TRUE(app.rows().empty());
  EXPECT_TRUE(app.configFiles().isEmpty());

  // The row is gone already, so a second delete fails on the missing file.
  auto again = test::runSync(repo.deleteById(id));
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, ProfileFailure::Kind::unexpected);

  // With .json appended, the id ../keep would point at this file, so its survival shows that the
  // refusal came before the removal.
  QFile outside(app.dir.file(QStringLiteral("keep.json")));
  ASSERT_TRUE(outside.open(QIODevice::WriteOnly));
  outside.close();
  for (const QString& bad : {QStringLiteral("../keep"), QStringLiteral("..%2Fkeep"), QString()}) {
    auto refused = test::runSync(repo.deleteById(bad));
    EXPECT_FALSE(refused.ok()) << bad.toStdString();
  }
  EXPECT_TRUE(outside.exists());
}

// In an SQL LIKE pattern _ stands for one character and % for any run of them, so both must be
// escaped in the search text. Unescaped, example%sub would match the stored Example.com/sub_1.
TEST_F(ProfileRepositoryTest, UrlLookUpMatchesSubstringsIgnoringCaseButWildcardsOnlyLiterally) {
  ProfileDao dao(app.db);
  ProfileEntry entry;
  entry.id = QStringLiteral("a");
  entry.name = QStringLiteral("sub");
  entry.url = QStringLiteral("https://Example.com/sub_1?token=50%");
  entry.lastUpdate = QDateTime::currentDateTimeUtc();
  ASSERT_TRUE(dao.insert(entry).ok());

  struct Case {
    const char* url;
    bool found;
  };
  // The last case ends in a backslash, which must be taken literally too: the query still has to
  // succeed and find nothing.
  for (const Case& c : {Case{"example.com/sub_1", true}, Case{"token=50%", true}, Case{"SUB_1", true},
                        Case{"sub-1", false}, Case{"subx1", false}, Case{"example%sub", false}, Case{"x\\", false}}) {
    auto found = dao.getByUrl(QString::fromUtf8(c.url));
    ASSERT_TRUE(found.ok()) << c.url;
    EXPECT_EQ(found.value().has_value(), c.found) << c.url;
  }
}

TEST_F(ProfileRepositoryTest, EditActivatesOneRowAndRefreshesOnlyTheSubscriptionColumns) {
  ProfileDao dao(app.db);
  for (const char* id : {"a", "b"}) {
    ProfileEntry e;
    e.id = QString::fromLatin1(id);
    e.name = QStringLiteral("n");
    e.url = QStringLiteral("https://example.com/") + e.id;
    e.active = e.id == QStringLiteral("a");
    e.upload = 5;
    // Both rows start a day in the past, so a refreshed time on one of them stands out clearly
    // from the other.
    e.lastUpdate = QDateTime::currentDateTimeUtc().addDays(-1);
    e.updateInterval = std::chrono::seconds(3600);
    ASSERT_TRUE(dao.insert(e).ok());
  }
  ProfileChanges changes;
  changes.active = true;
  // An empty value that is set differs from a field left alone: it tells edit to clear the
  // subscription columns, so the stored upload of 5 becomes null.
  changes.subInfo = std::optional<SubscriptionInfo>();
  ASSERT_TRUE(dao.edit(QStringLiteral("b"), changes).ok());
  auto rows = app.rows();
  ASSERT_EQ(rows.size(), 2u);
  const ProfileEntry& b = rows[1];
  EXPECT_EQ(b.id, QStringLiteral("b"));
  EXPECT_TRUE(b.active);
  EXPECT_FALSE(rows[0].active);
  EXPECT_FALSE(b.upload.has_value());
  // The interval was not part of the changes and must survive, while the update time of the edited
  // row moves forward.
  EXPECT_EQ(b.updateInterval, std::chrono::seconds(3600));
  EXPECT_GT(b.lastUpdate, rows[0].lastUpdate);
}

// A damaged database has to surface as failure values and an error state, not as an exception that
// escapes from the repository calls.
TEST(ProfileRepositoryCorruptDatabase, ReportsUnexpectedAndActiveProfileBecomesAnError) {
  test::LogCapture log;
  test::TempDir dir;
  QFile file(dir.file(AppDatabase::fileName()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  // These bytes lack the SQLite file header, so the file exists but cannot be used as a database.
  file.write(QByteArray(4096, 'x'));
  file.close();
  AppDatabase db(dir.file(AppDatabase::fileName()));
  ProfileRepositoryImpl repo(db, ProfilePathResolver(dir.path()), test::sharedCore(),
                             []() -> SubscriptionHttpClient& { throw std::runtime_error("no downloads"); });
  // Preparing the repository succeeds even so; the damage first shows when a profile is added or
  // looked up.
  ASSERT_TRUE(test::runSync(repo.init()).ok());
  auto added = test::runSync(repo.addByContent(test::validDocument(), true, QStringLiteral("p")));
  ASSERT_FALSE(added.ok());
  EXPECT_EQ(added.error().kind, ProfileFailure::Kind::unexpected);
  EXPECT_TRUE(log.contains(QStringLiteral("error adding profile by content")));
  EXPECT_FALSE(test::runSync(repo.getByName(QStringLiteral("p"))).ok());

  // The error is present as soon as the object is built, without running the event loop. Reading
  // value() reports it as state, whereas waiting on first() below throws it.
  auto active = std::make_shared<ActiveProfile>(repo);
  EXPECT_TRUE(active->value().hasError());
  EXPECT_TRUE(active->value().errorMessage().startsWith(QStringLiteral("ProfileFailure.unexpected(error: ")));
  EXPECT_TRUE(log.contains(QStringLiteral("error watching active profile")));
  EXPECT_THROW(test::runSync(active->first()), std::runtime_error);
}

namespace {

// The fixture adds the notifiers on top of the repository. The callback reads markNew through this
// each time it is asked, so a test can change the setting between two adds without building a new
// adder.
struct AddProfileTest : ProfileRepositoryTest {
  bool markNew = true;
  std::shared_ptr<ActiveProfile> active = std::make_shared<ActiveProfile>(repo);
  std::shared_ptr<AddProfile> adder = std::make_shared<AddProfile>(repo, active, [this] { return markNew; });

  std::optional<ProfileEntity> activeNow() { return test::runSync(active->first()); }
};

}  // namespace

// With markNew false, "one" still becomes active because no profile is active yet, and the log
// shows true. "two" then leaves it in place, and "three" takes over once the setting is true.
TEST_F(AddProfileTest, FirstProfileIsActiveWhateverTheSettingAndLaterOnesFollowIt) {
  markNew = false;
  test::runSync(adder->add(test::validDocument(), QStringLiteral("one")));
  EXPECT_EQ(adder->value(), AddProfileState::done());
  ASSERT_TRUE(activeNow().has_value());
  EXPECT_EQ(activeNow()->name(), QStringLiteral("one"));
  EXPECT_TRUE(log.contains(QStringLiteral("successfully added profile, mark as active? [true]")));

  test::runSync(adder->add(test::validDocument(), QStringLiteral("two")));
  EXPECT_EQ(activeNow()->name(), QStringLiteral("one"));

  markNew = true;
  test::runSync(adder->add(test::validDocument(), QStringLiteral("three")));
  EXPECT_EQ(activeNow()->name(), QStringLiteral("three"));
  EXPECT_EQ(app.rows().size(), 3u);
}

TEST_F(AddProfileTest, RejectedContentEndsFailedAndASecondAddWhileLoadingIsIgnored) {
  // The task is kept without being waited for. It has already run up to its first suspension, so
  // the state is loading when the second add arrives.
  auto first = adder->add(test::invalidDocument(), QStringLiteral("bad"));
  EXPECT_EQ(adder->value().kind, AddProfileState::Kind::loading);
  // This document is valid, so it would have left a row if the add had not been ignored; the empty
  // table below proves that it was.
  test::runSync(adder->add(test::validDocument(), QStringLiteral("ignored")));
  test::runSync(std::move(first));
  ASSERT_EQ(adder->value().kind, AddProfileState::Kind::failed);
  EXPECT_EQ(adder->value().failure->kind, ProfileFailure::Kind::invalidConfig);
  EXPECT_TRUE(app.rows().empty());
  EXPECT_TRUE(log.contains(QStringLiteral("failed to add profile")));
}

TEST_F(AddProfileTest, DisposingWhileLoadingLeavesTheHolderAlone) {
  auto running = adder->add(test::validDocument(), QStringLiteral("late"));
  // Releases the fixture's reference while the add is still under way. The task must still be able
  // to finish, but it may no longer publish a result, so the success message must be absent.
  adder.reset();
  test::runSync(std::move(running));
  EXPECT_TRUE(log.contains(QStringLiteral("disposing")));
  EXPECT_FALSE(log.contains(QStringLiteral("successfully added profile")));
}
