// The connection records, the repository's rules (with a recording core) and
// the state holder against the real core library.

#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"
#include "orv_singbox_plugin/support/profile_fixture.h"
#include "platform/elevation/fake_elevation_check.h"

#include <QTimer>
#include <QTest>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;

using K = ConnectionStatus::Kind;

// A stop without an alert is an ordinary disconnect, while a stop with an alert becomes a failure
// whose kind follows from the alert. An absent message is printed as null, as the empty
// configuration row shows.
TEST(ConnectionRecords, TextFormsAndTheMappingOfCoreStops) {
  struct Case {
    SingboxStatus core;
    QString text;
  };
  const QString m = QStringLiteral("m");
  // The message reaches the text unchanged; for startService it appears as the error of an
  // unexpected failure.
  for (const Case& c : {
           Case{SingboxStatus::stopped(), QStringLiteral("DISCONNECTED")},
           Case{SingboxStatus::starting(), QStringLiteral("CONNECTING")},
           Case{SingboxStatus::started(), QStringLiteral("CONNECTED")},
           Case{SingboxStatus::stopping(), QStringLiteral("DISCONNECTING")},
           Case{SingboxStatus::stopped(SingboxAlert::requestVPNPermission, m),
                QStringLiteral("CONNECTION FAILURE: ConnectionFailure.missingVpnPermission(message: m)")},
           Case{SingboxStatus::stopped(SingboxAlert::requestNotificationPermission, m),
                QStringLiteral("CONNECTION FAILURE: ConnectionFailure.missingNotificationPermission(message: m)")},
           Case{SingboxStatus::stopped(SingboxAlert::emptyConfiguration),
                QStringLiteral("CONNECTION FAILURE: ConnectionFailure.invalidConfig(message: null)")},
           Case{SingboxStatus::stopped(SingboxAlert::startService, m),
                QStringLiteral("CONNECTION FAILURE: ConnectionFailure.unexpected(error: m, stackTrace: null)")},
       }) {
    EXPECT_EQ(ConnectionStatus::fromSingbox(c.core).toString(), c.text) << c.core.toString().toStdString();
  }
  EXPECT_EQ(ConnectionFailure::missingPrivilege().toString(), QStringLiteral("ConnectionFailure.missingPrivilege()"));
  EXPECT_EQ(ConnectionFailure::invalidConfigOption(QStringLiteral("x")).toString(),
            QStringLiteral("ConnectionFailure.invalidConfigOption(message: x)"));
}

namespace {

// Throws instead of answering, to reach the branch where the check itself fails.
class BrokenElevationCheck : public ElevationCheck {
 public:
  bool elevated() const override { throw std::runtime_error("no token"); }
};

}  // namespace

// The answer of the elevation check; one that fails counts as granted (and
// is logged), so that a broken check never blocks the tunnel outright.
TEST(ConnectionPlatformSource, PrivilegeIsTheChecksAnswerAndABrokenCheckGrantsIt) {
  test::LogCapture log;
  // Builds a new source for each check, so no answer can carry over from the one before.
  auto privilege = [](std::shared_ptr<const ElevationCheck> check) {
    return test::runSync(ConnectionPlatformSourceImpl(std::move(check)).checkPrivilege());
  };
  EXPECT_FALSE(privilege(std::make_shared<FakeElevationCheck>(false)));
  EXPECT_TRUE(privilege(std::make_shared<FakeElevationCheck>(true)));
  EXPECT_TRUE(privilege(std::make_shared<BrokenElevationCheck>()));
  EXPECT_TRUE(log.contains(QStringLiteral("error checking privilege")));
#ifndef _WIN32
  // Root needs no tunnel helper.
  if (geteuid() == 0) EXPECT_TRUE(test::runSync(ConnectionPlatformSourceImpl().checkPrivilege()));
#endif
}

namespace {

// A core that records the calls and answers with success.
class RecordingCore : public SingboxService {
 public:
  // Call names in the order they ran. start and restart add the file name without its folder, so
  // the expected lists do not depend on the temporary directory.
  QStringList calls;
  void init() override {}
  QCoro::Task<CoreResult> setup(AppDirectories, bool) override { co_return note("setup"); }
  QCoro::Task<CoreResult> validateConfigByPath(QString, QString, bool) override { co_return note("parse"); }
  QCoro::Task<CoreResult> changeOptions(QString) override { co_return note("changeOptions"); }
  QCoro::Task<CoreResult> start(QString path, bool) override { co_return note("start " + QFileInfo(path).fileName()); }
  QCoro::Task<CoreResult> stop() override { co_return note("stop"); }
  QCoro::Task<CoreResult> restart(QString path, bool) override {
    co_return note("restart " + QFileInfo(path).fileName());
  }
  QCoro::Task<CoreResult> urlTest(QString) override { co_return note("urlTest"); }
  // Hands out a reference to the member below, so the core has to outlive whoever watches it.
  // Nothing here publishes a status to it.
  SingboxStatusFeed& watchStatus() override { return feed; }
  std::shared_ptr<ActiveGroupsFeed> watchActiveGroups() override { return nullptr; }
  SingboxStatusFeed feed;

 private:
  // Records the call and reports success, so a failure seen by a repository test comes from the
  // repository's own rules and not from the core.
  CoreResult note(const QString& call) {
    calls << call;
    return CoreResult::success();
  }
};

// Gives the answer fixed at construction, so the tests do not depend on the rights of the account
// that runs them.
class Privilege : public ConnectionPlatformSource {
 public:
  explicit Privilege(bool elevated) : elevated_(elevated) {}
  QCoro::Task<bool> checkPrivilege() override { co_return elevated_; }

 private:
  bool elevated_;
};

// The core and the options belong to the fixture and the repositories are made inside the tests,
// so both outlive each repository that refers to them.
struct ConnectionRepositoryTest : ::testing::Test {
  test::LogCapture log;
  test::TempDir dir;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("p.json")));
  ConfigOptions options{*store, test::demoSettings()};
  RecordingCore core;

  // Repositories made in one test share the core and the options, so core.calls goes on growing
  // across them. Each one gets its own fixed privilege answer.
  std::unique_ptr<ConnectionRepositoryImpl> repository(bool elevated) {
    return std::make_unique<ConnectionRepositoryImpl>(AppDirectories{dir.path(), dir.path(), dir.path()}, core,
                                                      std::make_shared<Privilege>(elevated),
                                                      std::make_shared<test::FixedOptions>(options),
                                                      ProfilePathResolver(dir.path()));
  }
  // Waits for the update, so the next connect already sees the new mode.
  void serviceMode(singbox::ServiceMode mode) { test::runSync(options.serviceMode().update(mode)); }
};

}  // namespace

// With no core started by this repository, disconnect is judged by the chosen mode too, and is
// refused like connect.
TEST_F(ConnectionRepositoryTest, TunModeWithoutPrivilegeFailsBeforeAnyCoreCall) {
  serviceMode(singbox::ServiceMode::tun);
  auto repo = repository(false);
  auto connected = test::runSync(repo->connect(QStringLiteral("abc"), true));
  ASSERT_FALSE(connected.ok());
  EXPECT_EQ(connected.error(), ConnectionFailure::missingPrivilege());
  auto disconnected = test::runSync(repo->disconnect());
  ASSERT_FALSE(disconnected.ok());
  EXPECT_EQ(disconnected.error(), ConnectionFailure::missingPrivilege());
  // Not even setup may have run: the privilege is checked before anything reaches the core.
  EXPECT_TRUE(core.calls.isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("missing privileges for tun mode")));

  // The mode is the same and just the privilege differs, so the refusals above came from the
  // privilege alone.
  auto elevated = repository(true);
  EXPECT_TRUE(test::runSync(elevated->connect(QStringLiteral("abc"), true)).ok());
}

// A core started as a local proxy stops without the TUN mode's privilege,
// though TUN mode was chosen meanwhile; the next connect is refused.
TEST_F(ConnectionRepositoryTest, StoppingNeedsTheRightsOfTheRunningCoreNotOfTheModeChosenSince) {
  serviceMode(singbox::ServiceMode::systemProxy);
  auto repo = repository(false);
  ASSERT_TRUE(test::runSync(repo->connect(QStringLiteral("a"), true)).ok());
  serviceMode(singbox::ServiceMode::tun);
  ASSERT_TRUE(test::runSync(repo->disconnect()).ok());
  EXPECT_EQ(core.calls.last(), QStringLiteral("stop"));
  // Now that the core is stopped, the chosen mode counts again. The refusal adds nothing to the
  // calls, so the list below still ends with stop.
  auto refused = test::runSync(repo->connect(QStringLiteral("a"), true));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ConnectionFailure::missingPrivilege());
  EXPECT_EQ(core.calls, (QStringList{"setup", "changeOptions", "start a.json", "stop"}));
}

// Setup belongs to the first connect of a repository and is not repeated after a stop. Options are
// passed again each time, because they may have changed since the last start.
TEST_F(ConnectionRepositoryTest, ConnectSetsUpOnceAndPassesOptionsBeforeEveryStart) {
  serviceMode(singbox::ServiceMode::proxy);
  auto repo = repository(false);
  ASSERT_TRUE(test::runSync(repo->connect(QStringLiteral("a"), true)).ok());
  ASSERT_TRUE(test::runSync(repo->disconnect()).ok());
  ASSERT_TRUE(test::runSync(repo->connect(QStringLiteral("a"), false)).ok());
  ASSERT_TRUE(test::runSync(repo->reconnect(QStringLiteral("b"), false)).ok());
  // The first connect gives setup, changeOptions and start; the second gives changeOptions and
  // start; reconnect gives changeOptions and restart with the new profile's file.
  EXPECT_EQ(core.calls, (QStringList{"setup", "changeOptions", "start a.json", "stop", "changeOptions", "start a.json",
                                     "changeOptions", "restart b.json"}));
  ASSERT_TRUE(repo->configOptionsSnapshot().has_value());
  // The options did not change after the last start, so what was given to the core equals what
  // would be built now.
  EXPECT_EQ(*repo->configOptionsSnapshot(), options.build());
  EXPECT_TRUE(log.contains(QStringLiteral("\nMemory Limit: true")));

  // A profile id that would leave the configs folder is refused.
  auto refused = test::runSync(repo->connect(QStringLiteral("../x"), false));
  EXPECT_FALSE(refused.ok());
  // A start of this profile would have been recorded as "start x.json", since just the file name
  // is kept, so looking for x is enough.
  EXPECT_FALSE(core.calls.last().contains(QStringLiteral("x")));
}

namespace {

// The state holder over the real core with a fresh installation.
struct ConnectionNotifierTest : ::testing::Test {
  test::LogCapture log;
  test::Installation app;
  // Members are destroyed in reverse order, so the notifier goes before the repository, the
  // preferences and the haptic service it was given. Keep it last when adding members.
  PreferencesNotifier<bool> startedByUser{PreferencesEntry<bool>(app.store.get(), QStringLiteral("started_by_user"), false)};
  PreferencesNotifier<bool> disableMemoryLimit{
      PreferencesEntry<bool>(app.store.get(), QStringLiteral("disable_memory_limit"), true)};
  HapticService haptic;
  std::unique_ptr<ConnectionRepositoryImpl> repository;
  std::shared_ptr<ActiveProfile> active;
  std::unique_ptr<ConnectionNotifier> notifier;

  // Proxy mode needs neither a tunnel nor a change of the system proxy, and a free port avoids a
  // clash with whatever else listens on the machine. Both are set before the repository exists, so
  // the first start already uses them.
  void SetUp() override {
    test::runSync(app.options.serviceMode().update(singbox::ServiceMode::proxy));
    test::runSync(app.options.mixedPort().update(test::freePort()));
    repository = std::make_unique<ConnectionRepositoryImpl>(app.directories(), test::sharedCore(),
                                                            std::make_shared<Privilege>(true),
                                                            std::make_shared<test::FixedOptions>(app.options), app.paths);
    active = std::make_shared<ActiveProfile>(app.repository);
    notifier = std::make_unique<ConnectionNotifier>(*repository, active, startedByUser, disableMemoryLimit, haptic);
  }
  // The core is shared between tests, so it must have stopped before the next one starts. The wait
  // happens while the notifier still exists, since the wait reads its value.
  void TearDown() override {
    test::runSync(notifier->abortConnection());
    test::waitUntil([&] { return notifier->value().is(K::disconnected); });
  }

  // Waits for the status instead of reading it once, because the core reports it through later
  // events. Gives false if the kind does not appear in time.
  bool is(K kind) { return test::waitUntil([&] { return notifier->value().is(kind); }); }
  // The added profile becomes the active one, which the tests below rely on. A failed ASSERT in
  // this helper leaves the helper but not the test that called it.
  void addProfile(const QString& name) {
    ASSERT_TRUE(test::runSync(app.repository.addByContent(test::validDocument(), true, name)).ok());
  }
};

}  // namespace

TEST_F(ConnectionNotifierTest, ToggleConnectsAndDisconnectsThroughTheCore) {
  // The value is disconnected from the beginning, before a profile exists or the core was asked to
  // do anything.
  EXPECT_TRUE(notifier->value().is(K::disconnected));
  EXPECT_FALSE(test::runSync(notifier->serviceRunning()));
  addProfile(QStringLiteral("p"));

  test::runSync(notifier->toggleConnection());
  ASSERT_TRUE(is(K::connected)) << notifier->value().toString().toStdString();
  EXPECT_TRUE(test::runSync(notifier->serviceRunning()));
  // Waited for, because the preference may be written after the status has already changed.
  EXPECT_TRUE(test::waitUntil([&] { return startedByUser.value(); }));
  EXPECT_EQ(haptic.pulses(), 2);  // light for the toggle, heavy on connecting
  EXPECT_TRUE(log.contains(QStringLiteral("connection status: CONNECTING")));
  EXPECT_TRUE(log.contains(QStringLiteral("connection status: CONNECTED")));

  test::runSync(notifier->toggleConnection());
  ASSERT_TRUE(is(K::disconnected));
  EXPECT_TRUE(test::waitUntil([&] { return !startedByUser.value(); }));  // written in the background
  EXPECT_TRUE(log.contains(QStringLiteral("connection status: DISCONNECTING")));
}

// No waiting is needed here: runSync returns once the toggle has ended, and the toggle gives up
// before it reaches the core.
TEST_F(ConnectionNotifierTest, WithoutAnActiveProfileToggleDoesNothing) {
  test::runSync(notifier->toggleConnection());
  EXPECT_TRUE(log.contains(QStringLiteral("no active profile, not connecting")));
  EXPECT_TRUE(notifier->value().is(K::disconnected));
}

TEST_F(ConnectionNotifierTest, ActiveProfileChangeReconnectsOnlyWhileConnected) {
  addProfile(QStringLiteral("one"));
  addProfile(QStringLiteral("two"));  // active while disconnected: nothing happens
  EXPECT_FALSE(log.contains(QStringLiteral("active profile changed, reconnecting")));

  test::runSync(notifier->toggleConnection());
  ASSERT_TRUE(is(K::connected));
  addProfile(QStringLiteral("three"));
  // The value is connected before the reconnect as well, so the log has to show that the reconnect
  // began.
  ASSERT_TRUE(test::waitUntil([&] { return log.contains(QStringLiteral("active profile changed, reconnecting")); }));
  // Two such lines are needed, one for the first connect and one for the reconnect. The filter
  // does not match DISCONNECTED, because CONNECTED must follow the colon and blank directly.
  ASSERT_TRUE(test::waitUntil([&] { return log.lines().filter(QStringLiteral("connection status: CONNECTED")).size() >= 2; }))
      << log.joined().toStdString();
  EXPECT_TRUE(notifier->value().is(K::connected));
}

TEST_F(ConnectionNotifierTest, AFailedStartKeepsTheCoresReasonAndTheNextToggleTriesAgain) {
  // The core refuses both at start with its stop event; that reason stays the
  // value rather than being replaced by the returned text as "unexpected".
  struct Case {
    // The name serves both as the trace label and as the name of the profile added for the case.
    const char* name;
    QString reason;
    std::function<void(const QString& file)> spoil;
  };
  // The first case leaves no file to read. The second leaves well-formed JSON whose outbound type
  // the core rejects. Both must end as invalidConfig with the core's own words in the message.
  const Case cases[] = {
      {"file removed", QStringLiteral("cannot read "), [](const QString& file) { QFile::remove(file); }},
      {"document refused", QStringLiteral("unknown outbound type"), [](const QString& file) {
         QFile f(file);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write(R"({"outbounds":[{"type":"vmess","tag":"x"}]})");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    addProfile(QString::fromLatin1(c.name));
    // Spoiled after adding, because addByContent has to accept a valid document first. The file is
    // found through the id of the profile that is active now.
    c.spoil(app.paths.file(active->value().value()->id()));
    test::runSync(notifier->toggleConnection());
    ASSERT_TRUE(test::waitUntil([&] {
      // The value may have no status while it is loading or holds an error, and a status may have
      // no failure, so each step is checked before the next one is read.
      const ConnectionStatus* s = notifier->value().statusOrNull();
      return s && s->connectionFailure() && s->connectionFailure()->message.value_or(QString()).contains(c.reason);
    })) << notifier->value().toString().toStdString();
    EXPECT_EQ(notifier->value().statusOrNull()->connectionFailure()->kind, ConnectionFailure::Kind::invalidConfig);
    // The stop event and the error returned by start arrive separately. The pause gives a late one
    // time to arrive, so the check below does not pass merely because it came too early.
    QTest::qWait(100);  // the returned error, whichever comes last, does not replace it
    EXPECT_FALSE(notifier->value().hasError()) << notifier->value().toString().toStdString();
    EXPECT_TRUE(test::waitUntil([&] { return !startedByUser.value(); }));  // written in the background
    // The failed start must leave the service stopped, or the next toggle would disconnect instead
    // of connecting.
    EXPECT_FALSE(test::runSync(notifier->serviceRunning()));
    EXPECT_TRUE(log.contains(QStringLiteral("error connecting")));
  }

  // Uses the same notifier, repository and core as the two failures, so a state left behind by
  // them would show here. The new profile is intact and becomes active, so the toggle has to
  // connect.
  addProfile(QStringLiteral("q"));
  test::runSync(notifier->toggleConnection());
  EXPECT_TRUE(is(K::connected)) << notifier->value().toString().toStdString();
}
