/*
 * Checks the flag that says whether the current options differ from those the running core was
 * given. The fixture builds a record before any change and uses it as the snapshot, then edits the
 * port and watches the flag and its change signal. The notifier reads its time from the fixture's
 * clock, so its 100 ms window passes only when a test moves that clock.
 */
#include "orv_singbox_plugin/features/config_option/notifier/config_option_notifier.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct ConfigOptionNotifierTest : ::testing::Test {
  test::TempDir dir;
  test::LogCapture log;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("p.json")));
  // Members are initialised in this order: options needs the open store, and the snapshot below
  // needs options.
  ConfigOptions options{*store, DeploymentSettings{}};
  SingboxConfigOption applied = options.build();  // what the running core was given
  qint64 now = 1'000'000;                          // microseconds
  int changes = 0;

  std::unique_ptr<ConfigOptionNotifier> notifier(bool running, std::optional<SingboxConfigOption> snapshot) {
    auto n = std::make_unique<ConfigOptionNotifier>(options, running, std::move(snapshot), [this] { return now; });
    QObject::connect(n.get(), &Observable::changed, [this] { ++changes; });
    return n;
  }
  void setPort(qint64 port) { test::runSync(options.mixedPort().update(port)); }
};

}  // namespace

TEST_F(ConfigOptionNotifierTest, StaysFalseWithoutARunningCoreOrASnapshot) {
  auto stopped = notifier(false, applied);
  auto neverStarted = notifier(true, std::nullopt);
  setPort(2080);
  EXPECT_FALSE(stopped->value());
  EXPECT_FALSE(neverStarted->value());
  EXPECT_EQ(changes, 0);
}

TEST_F(ConfigOptionNotifierTest, FollowsTheDifferenceFromTheSnapshot) {
  auto n = notifier(true, applied);
  EXPECT_FALSE(n->value());
  setPort(2080);
  EXPECT_TRUE(n->value());
  // Steps past the 100 ms window, or the change back would be ignored and the flag would stay
  // true.
  now += 200'000;
  setPort(12334);  // back to what the core runs with
  EXPECT_FALSE(n->value());
  now += 200'000;
  setPort(12334);  // the same record again: not a change
  EXPECT_EQ(changes, 2);
}

TEST_F(ConfigOptionNotifierTest, ChangesWithin100msCountOnce) {
  // Ignored changes do not restart the window. The change at 1,000,000 is accepted and those at
  // 1,050,000 and 1,100,000 are dropped; had either moved the start, the one at 1,100,001 would be
  // dropped too.
  auto n = notifier(true, applied);
  setPort(2080);
  now += 50'000;
  setPort(2081);
  now += 50'000;  // 100 ms after the accepted change: still ignored
  setPort(2082);
  EXPECT_TRUE(n->value());
  EXPECT_EQ(changes, 1);

  now += 1;  // 100.001 ms after the accepted one
  setPort(12334);
  EXPECT_FALSE(n->value());
  EXPECT_EQ(changes, 2);
}
