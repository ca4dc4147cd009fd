// The VPN state seen by the screens: its operations as a table, the text
// form, the connection time and its one ticker (driven by hand here).

#include "app/features/home/state/vpn_state_notifier.h"
#include "app/features/home/state/vpn_status_sync.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Ticks come only when a test calls tick(), so a connection time is an exact count that never
// depends on a real clock or a sleep.
class HandTicker : public SecondTicker {
 public:
  void start() override {
    running_ = true;
    ++starts;
  }
  void stop() override { running_ = false; }
  bool running() const override { return running_; }
  // Ticks are dropped unless the ticker is running, as with a stopped timer. A test can therefore
  // call tick(3) after a stop and expect the time to stand still.
  void tick(int times = 1) {
    for (int i = 0; i < times; ++i) {
      if (running_) emit ticked();
    }
  }
  int starts = 0;

 private:
  bool running_ = false;
};

struct VpnStateTest : ::testing::Test {
  // The notifier takes ownership through its unique_ptr; this raw pointer only lets tests drive
  // the ticker and must not be deleted here. It has to stay declared before state, whose
  // initializer reads it.
  HandTicker* ticker = new HandTicker();
  int checks = 0;
  // The latency check is replaced by a coroutine that only counts its calls, so no proxy or
  // network is involved.
  VpnStateNotifier state{std::unique_ptr<SecondTicker>(ticker), [this]() -> QCoro::Task<> {
                           ++checks;
                           co_return;
                         }};
  int changes = 0;
  VpnStateTest() {
    QObject::connect(&state, &Observable::changed, [this] { ++changes; });
  }
};

}  // namespace

TEST(VpnState, ConnectionTimeAndTextForm) {
  // 3725 seconds is 1 h, 2 min and 5 s. 360000 seconds is 100 h: hours do not wrap into days and
  // may take three digits.
  for (auto [seconds, text] : {std::pair{0, "00:00:00"}, std::pair{59, "00:00:59"}, std::pair{3725, "01:02:05"},
                               std::pair{360000, "100:00:00"}}) {
    EXPECT_EQ(formatConnectionTime(seconds), QString::fromLatin1(text)) << seconds;
  }
  EXPECT_EQ(VpnState().toString(),
            QStringLiteral("VpnState(status: VpnStatus.disconnected, currentNode: , currentIp: , mode: VpnMode.fast, "
                           "connectionTime: 00:00:00, uploadSpeed: 0, downloadSpeed: 0, ping: 0)"));
}

TEST_F(VpnStateTest, EveryOperationFollowsItsTable) {
  // The rows share one state and run in order, each starting from what the row before it left.
  // Moving or inserting a row changes what the later ones must expect.
  struct Step {
    const char* name;
    std::function<void()> run;
    VpnStatus status;
    const char* time;
    VpnMode mode;
  };
  const Step steps[] = {
      {"connecting", [&] { state.setConnecting(); }, VpnStatus::connecting, "00:00:00", VpnMode::fast},
      {"connected", [&] { test::runSync(state.markConnected()); }, VpnStatus::connected, "00:00:00", VpnMode::fast},
      {"two seconds", [&] { ticker->tick(2); }, VpnStatus::connected, "00:00:02", VpnMode::fast},
      {"mode while connected", [&] { state.switchMode(VpnMode::secure); }, VpnStatus::connected, "00:00:02",
       VpnMode::secure},
      {"disconnecting keeps the time", [&] { state.setDisconnecting(); }, VpnStatus::disconnecting, "00:00:02",
       VpnMode::secure},
      {"no ticks while disconnecting", [&] { ticker->tick(3); }, VpnStatus::disconnecting, "00:00:02", VpnMode::secure},
      {"disconnected", [&] { state.markDisconnected(); }, VpnStatus::disconnected, "00:00:00", VpnMode::secure},
      {"connected again from zero", [&] { test::runSync(state.markConnected()); }, VpnStatus::connected, "00:00:00",
       VpnMode::secure},
  };
  for (const Step& s : steps) {
    s.run();
    EXPECT_EQ(state.value().status, s.status) << s.name;
    EXPECT_EQ(state.value().connectionTime, QString::fromLatin1(s.time)) << s.name;
    EXPECT_EQ(state.value().mode, s.mode) << s.name;
  }
  EXPECT_EQ(checks, 2);  // the latency check after each markConnected

  // The table ends connected, so of these four calls only the first setDisconnecting and the first
  // setConnecting change the status, which gives two notifications.
  const int before = changes;
  state.setDisconnecting();
  state.setDisconnecting();  // already disconnecting: nobody is told
  state.setConnecting();
  state.setConnecting();
  EXPECT_EQ(changes, before + 2);
}

TEST_F(VpnStateTest, AReconnectWithinASecondLeavesOneTicker) {
  test::runSync(state.markConnected());
  ticker->tick(5);
  state.markDisconnected();
  test::runSync(state.markConnected());  // within the same second
  EXPECT_TRUE(ticker->running());
  // A count carried over from before the reconnect would read 00:00:08, and ticks counted twice
  // would read 00:00:06.
  ticker->tick(3);
  EXPECT_EQ(state.value().connectionTime, QStringLiteral("00:00:03"));  // one count, from the reconnect
}

TEST(VpnStateLatency, AFailingCheckIsLoggedAndSwallowed) {
  test::LogCapture log;
  VpnStateNotifier state(std::make_unique<HandTicker>(), []() -> QCoro::Task<> {
    // The co_return below is never reached, but it makes the lambda a coroutine. The exception is
    // then kept in the task and rethrown to whoever awaits it, instead of escaping from the call
    // itself.
    throw std::runtime_error("no proxy group");
    co_return;
  });
  test::runSync(state.markConnected());
  EXPECT_EQ(state.value().status, VpnStatus::connected);
  EXPECT_TRUE(log.contains(QStringLiteral("latency check failed")));
}

namespace {

// Plays the core's connection state: it starts as loading, and set() lets a test push any value to
// the observers.
class Connection : public StateHolder<ConnectionValue> {
 public:
  Connection() : StateHolder<ConnectionValue>(ConnectionValue::loading()) {}
  void set(ConnectionValue value) { setValue(std::move(value)); }
};

}  // namespace

TEST_F(VpnStateTest, TheStateFollowsTheCoreOnChangesOfKindAndAFailureKeepsTheLastStatus) {
  test::LogCapture log;
  Connection connection;
  // Declared after the connection and the state it links, so it is destroyed before either of
  // them.
  VpnStatusSync sync(connection, state);
  using S = ConnectionStatus;
  struct Step {
    ConnectionValue core;
    VpnStatus expected;
  };
  // The failure appears once after connected and once after disconnected, which shows that the
  // earlier status is kept rather than one fixed status chosen.
  const Step steps[] = {
      {ConnectionValue::status(S::connecting()), VpnStatus::connecting},
      {ConnectionValue::status(S::connected()), VpnStatus::connected},
      {ConnectionValue::status(S::disconnecting()), VpnStatus::disconnecting},
      {ConnectionValue::status(S::disconnected()), VpnStatus::disconnected},
      {ConnectionValue::status(S::connected()), VpnStatus::connected},
      // A failure report keeps the last status (a stop that failed leaves the core up).
      {ConnectionValue::error(ConnectionFailure::unexpected(QStringLiteral("core gone"))), VpnStatus::connected},
      {ConnectionValue::status(S::disconnected()), VpnStatus::disconnected},
      {ConnectionValue::error(ConnectionFailure::unexpected(QStringLiteral("still gone"))), VpnStatus::disconnected},
  };
  for (const Step& step : steps) {
    connection.set(step.core);
    EXPECT_EQ(state.value().status, step.expected) << step.core.toString().toStdString();
  }
  // The failure row that stays connected does not count as a new connect.
  EXPECT_EQ(checks, 2);  // one latency check per connect
  EXPECT_TRUE(log.contains(QStringLiteral("core gone")));

  // The same kind again changes nothing: the connection time keeps running.
  connection.set(ConnectionValue::status(S::connected()));
  // The table ended disconnected, so the count began at zero with the set above. Ticking before
  // the repeated report makes a restarted count visible as 00:00:00.
  ticker->tick(2);
  connection.set(ConnectionValue::status(S::connected()));
  EXPECT_EQ(state.value().connectionTime, QStringLiteral("00:00:02"));
}
