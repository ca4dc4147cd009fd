// The proxy-group records and ActiveProxyNotifier over a scripted core: how
// the value follows the connection and the reports, and the throttled
// latency test.

#include "orv_singbox_plugin/features/proxy/notifier/active_proxy_notifier.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

Json parsed(const char* text) { return Json::parse(text); }

}  // namespace

// An item's selection is found by looking for a group with the item's tag. "auto" is an item of
// "select" and also a group that chose "A", so its entity carries "A"; "h" has no group and
// carries nothing.
TEST(ProxyRecords, ReportsBecomeEntitiesWithTheSelectionOfMemberGroups) {
  const auto groups = ProxyGroupEntity::fromReport(SingboxOutboundGroup::listFromJson(parsed(R"([
    {"tag":"select","type":"Selector","selected":"auto",
     "items":[{"tag":"auto","type":"URLTest","url-test-delay":120.7},
              {"tag":"h","type":"Hysteria2","url-test-delay":0},
              {"tag":"x","type":"Teleport"}]},
    {"tag":"auto","type":"URLTest","selected":"A","items":[{"tag":"A","type":"Shadowsocks","url-test-delay":120}]},
    {"tag":"empty","type":"selector","selected":"","items":null}])")));
  ASSERT_EQ(groups.size(), 3);
  EXPECT_EQ(groups[0].type, ProxyType::selector);
  // The reported delay of 120.7 loses its fraction and becomes 120.
  EXPECT_EQ(groups[0].items[0], (ProxyItemEntity{"auto", ProxyType::urltest, 120, QStringLiteral("A")}));
  EXPECT_EQ(groups[0].items[1], (ProxyItemEntity{"h", ProxyType::hysteria2, 0, std::nullopt}));
  // A type name that is not known still yields an item instead of failing the whole report.
  EXPECT_EQ(groups[0].items[2].type, ProxyType::unknown);
  EXPECT_EQ(groups[1].items[0], (ProxyItemEntity{"A", ProxyType::shadowsocks, 120, std::nullopt}));
  // A null item list is read as an empty one.
  EXPECT_TRUE(groups[2].items.isEmpty());

  EXPECT_EQ(ProxyFailure::serviceNotRunning().toString(), QStringLiteral("ProxyFailure.serviceNotRunning()"));
  EXPECT_EQ(ProxyFailure::unexpected(QStringLiteral("e")).toString(),
            QStringLiteral("ProxyFailure.unexpected(error: e, stackTrace: null)"));
}

namespace {

class ScriptedGroups : public ActiveGroupsFeed {
 public:
  qint64 portNumber() const override { return 7; }
  // latest_ is set before the signal, so a listener that subscribes later can still read the
  // report.
  void report(const char* json) {
    latest_ = SingboxOutboundGroup::listFromJson(Json::parse(json));
    emit groups(*latest_);
  }
  // Leaves latest_ as it was: an error does not erase the last report.
  void fail(const QString& error) { emit failed(error); }
};

// A core whose group feed and latency tests the test drives.
class ScriptedCore : public SingboxService {
 public:
  QStringList tested;
  // Counts the feeds that were created, not the calls to watchActiveGroups().
  int subscriptions = 0;
  std::optional<QString> testError;
  // Weak on purpose: the core does not keep the feed alive, so its expiry shows that the last
  // subscriber has let go.
  std::weak_ptr<ScriptedGroups> feed;

  void init() override {}
  QCoro::Task<CoreResult> setup(AppDirectories, bool) override { co_return CoreResult::success(); }
  QCoro::Task<CoreResult> validateConfigByPath(QString, QString, bool) override { co_return CoreResult::success(); }
  QCoro::Task<CoreResult> changeOptions(QString) override { co_return CoreResult::success(); }
  QCoro::Task<CoreResult> start(QString, bool) override { co_return CoreResult::success(); }
  QCoro::Task<CoreResult> stop() override { co_return CoreResult::success(); }
  QCoro::Task<CoreResult> restart(QString, bool) override { co_return CoreResult::success(); }
  // The tag is noted before the outcome is chosen, so a failing test is recorded too.
  QCoro::Task<CoreResult> urlTest(QString tag) override {
    tested << tag;
    co_return testError ? CoreResult::failure(*testError) : CoreResult::success();
  }
  SingboxStatusFeed& watchStatus() override { return status; }
  std::shared_ptr<ActiveGroupsFeed> watchActiveGroups() override {
    if (auto running = feed.lock()) return running;
    ++subscriptions;
    auto made = std::make_shared<ScriptedGroups>();
    feed = made;
    return made;
  }
  // Needs a live subscriber, because lock() gives null once the feed has expired.
  ScriptedGroups& groups() { return *feed.lock(); }

  SingboxStatusFeed status;
};

class Connection : public StateHolder<ConnectionValue> {
 public:
  Connection() : StateHolder<ConnectionValue>(ConnectionValue::loading()) {}
  void set(ConnectionStatus status) { setValue(ConnectionValue::status(std::move(status))); }
};

// "select" chose "auto" and "auto" chose "A", so the active proxy is "auto" with delay 80 and
// selected tag "A".
constexpr const char* kReport =
    R"([{"tag":"select","type":"Selector","selected":"auto","items":[{"tag":"auto","type":"URLTest","url-test-delay":80}]},
        {"tag":"auto","type":"URLTest","selected":"A","items":[{"tag":"A","type":"Trojan","url-test-delay":80}]}])";

// The notifier is declared last and built in SetUp(), so it is destroyed before the repository,
// connection and haptic service it was given.
struct ActiveProxy : ::testing::Test {
  test::LogCapture log;
  ScriptedCore core;
  ProxyRepositoryImpl repository{core};
  Connection connection;
  HapticService haptic;
  std::chrono::microseconds now{1'000'000'000};
  std::unique_ptr<ActiveProxyNotifier> notifier;

  void SetUp() override {
    // The clock reads now at each call, so a test moves time by adding to it and never has to
    // wait.
    notifier = std::make_unique<ActiveProxyNotifier>(repository, connection, haptic, [this] { return now; });
  }
  const ActiveProxyValue& value() const { return notifier->value(); }
  // Connecting comes first because it creates the feed that groups() returns.
  void connectWithReport() {
    connection.set(ConnectionStatus::connected());
    core.groups().report(kReport);
    ASSERT_NE(value().proxyOrNull(), nullptr);
  }
};

}  // namespace

TEST_F(ActiveProxy, FollowsTheConnectionAndTheCoresReports) {
  EXPECT_TRUE(value().isLoading());  // the connection has no status yet
  connection.set(ConnectionStatus::disconnected());
  EXPECT_EQ(value(), ActiveProxyValue::error(ProxyFailure::serviceNotRunning()));
  EXPECT_EQ(core.subscriptions, 0);

  connection.set(ConnectionStatus::connected());
  // Connected but without a report yet, the value is loading rather than an error.
  EXPECT_TRUE(value().isLoading());
  EXPECT_EQ(core.subscriptions, 1);
  core.groups().report(kReport);
  EXPECT_EQ(value(), ActiveProxyValue::proxy({"auto", ProxyType::urltest, 80, QStringLiteral("A")}));

  // Reports without a proxy, and a report the binding could not read.
  core.groups().report("[]");
  EXPECT_EQ(value().failureOrNull()->kind, ProxyFailure::Kind::unexpected);
  core.groups().report(R"([{"tag":"select","type":"Selector","selected":"","items":null}])");
  // Here "select" exists but has no items, which gives the same kind of error as having no group.
  EXPECT_EQ(value().failureOrNull()->kind, ProxyFailure::Kind::unexpected);
  core.groups().fail(QStringLiteral("invalid type"));
  EXPECT_EQ(value(), ActiveProxyValue::error(ProxyFailure::unexpected(QStringLiteral("invalid type"))));
  EXPECT_TRUE(log.contains(QStringLiteral("error watching active proxies")));
  core.groups().report(kReport);
  // None of the errors ended the subscription: the next good report restores the proxy.
  EXPECT_NE(value().proxyOrNull(), nullptr);

  // Stopping releases the subscription; the next connect starts a new one,
  // and a feed that already has a report gives it at once.
  connection.set(ConnectionStatus::disconnecting());
  EXPECT_EQ(value(), ActiveProxyValue::error(ProxyFailure::serviceNotRunning()));
  EXPECT_TRUE(core.feed.expired());
  // The test takes its own reference before connecting. That creates the second feed and lets the
  // report wait in latest_; the notifier then joins this feed, so the count stays at 2 and the
  // proxy is known without a new signal.
  auto held = core.watchActiveGroups();
  core.groups().report(kReport);
  connection.set(ConnectionStatus::connected());
  EXPECT_EQ(core.subscriptions, 2);
  EXPECT_NE(value().proxyOrNull(), nullptr);
}

// Calls come at 0, 1, 2 and 2.5 seconds, and the first and last run. The gap must exceed two
// seconds and is measured from the last test that ran: counted from the dropped call at 2 seconds,
// the last would be only half a second later.
TEST_F(ActiveProxy, LatencyTestsAreThrottledToOneEveryTwoSeconds) {
  connectWithReport();
  test::runSync(notifier->urlTest(QStringLiteral("auto")));
  now += 1s;
  test::runSync(notifier->urlTest(QStringLiteral("auto")));  // dropped
  now += 1s;
  test::runSync(notifier->urlTest(QStringLiteral("auto")));  // exactly 2 s after: dropped
  now += 500ms;
  test::runSync(notifier->urlTest(QStringLiteral("auto")));
  EXPECT_EQ(core.tested, (QStringList{"auto", "auto"}));
  // One pulse for each test that ran, none for a dropped call.
  EXPECT_EQ(haptic.pulses(), 2);
  EXPECT_EQ(log.lines().filter(QStringLiteral("testing group: [auto]")).size(), 2);

  // Only the two groups are tested; any other tag tests "select".
  now += 3s;
  // "A" is a member of "auto", not one of the two groups.
  test::runSync(notifier->urlTest(QStringLiteral("A")));
  EXPECT_EQ(core.tested.last(), QStringLiteral("select"));
  EXPECT_TRUE(log.contains(QStringLiteral("only proxy group can do url test")));
}

TEST_F(ActiveProxy, ATestNeedsAKnownProxyAndAFailureIsLoggedAndThrown) {
  connection.set(ConnectionStatus::disconnected());
  test::runSync(notifier->urlTest(QStringLiteral("auto")));
  // Without a proxy the call returns quietly: no test, no pulse and no exception.
  EXPECT_TRUE(core.tested.isEmpty());
  EXPECT_EQ(haptic.pulses(), 0);

  connectWithReport();
  // Moves the clock on so that the throttle cannot drop the call that has to fail.
  now += 3s;
  core.testError = QStringLiteral("url test: no group tagged \"auto\"");
  QString thrown;
  try {
    test::runSync(notifier->urlTest(QStringLiteral("auto")));
  } catch (const std::exception& e) {
    // The failure crosses the coroutine as an exception whose what() is the failure's toString()
    // text.
    thrown = QString::fromUtf8(e.what());
  }
  EXPECT_EQ(thrown, QStringLiteral("ProxyFailure.unexpected(error: url test: no group tagged \"auto\", stackTrace: null)"));
  EXPECT_TRUE(log.contains(QStringLiteral("error testing group")));
}
