// The connect flow end to end (see connection_world.h).

#include "connection_world.h"

#include <QElapsedTimer>

#include <algorithm>
#include <map>
#include <cstdio>

using namespace quorvel;
using namespace std::chrono_literals;
using test::Orchestrator;
using test::runSync;

TEST_F(Orchestrator, WithoutARegionTheUserIsAskedToChooseOne) {
  runSync(provider->toggle(nullptr));
  EXPECT_EQ(prompts->notices, QStringList{"请先选择节点"});
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_TRUE(requested("/api/auto_node_list").isEmpty());
}

TEST_F(Orchestrator, AutomaticMatchingConnectsThroughTheNodesAndStopsAfterASecond) {
  select(Region::autoUid);
  runSync(provider->toggle(nullptr));
  ASSERT_TRUE(reaches(VpnStatus::connected)) << prompts->notices.join(',').toStdString();
  EXPECT_EQ(requested("/api/auto_node_list").size(), 1);
  EXPECT_EQ(requested("/api/start_connect"), (QStringList{R"({"id":1})", R"({"id":2})"}));
  EXPECT_TRUE(requested("/api/node_list").isEmpty() && requested("/api/node_list_free").isEmpty());
  EXPECT_EQ(profiles(), 1);

  // The core tests the url-test group through the nodes at once: bytes cross
  // a node, seen at the node's relay, and the latency is a real one.
  std::shared_ptr<ActiveProxyNotifier> proxy = ActiveProxyNotifier::observe(scope);
  EXPECT_TRUE(test::waitUntil([&] { return ssRelay.bytes > 0 && trojanRelay.bytes > 0; }));
  EXPECT_TRUE(test::waitUntil([&] {
    const ProxyItemEntity* active = proxy->value().proxyOrNull();
    return active && active->urlTestDelay > 0 && active->urlTestDelay < 65535;
  }));

  // Connect again: still one profile (the earlier one is deleted).
  runSync(provider->connectAfterNodeSelected(nullptr));
  ASSERT_TRUE(reaches(VpnStatus::connected));
  EXPECT_EQ(profiles(), 1);

  QElapsedTimer stopping;
  stopping.start();
  runSync(provider->toggle(nullptr));
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_GE(stopping.elapsed(), 1000);
  EXPECT_FALSE(provider->isConnected());
  EXPECT_TRUE(prompts->notices.isEmpty() && prompts->errors.isEmpty());
}

TEST_F(Orchestrator, TheRegionChoosesTheNodeListRequest) {
  struct Case {
    const char* uid;
    const char* path;
    QString body;
  };
  // A listed region whose ISO code is blank counts as automatic matching.
  service.admin("POST", QStringLiteral("/__admin/regions"),
                {{"free", Json::array({{{"id", 1}, {"iso_code", "JP"}}, {{"id", 8}, {"iso_code", "  "}}})},
                 {"all", Json::array({{{"id", 2}, {"iso_code", "US"}}})}});
  for (const Case& c : {Case{"free_1", "/api/node_list_free", R"({"iso_code":"JP"})"},
                        Case{"free_8", "/api/auto_node_list", QString()},
                        Case{Region::autoUid, "/api/auto_node_list", QString()}}) {
    SCOPED_TRACE(c.uid);
    service.admin("DELETE", QStringLiteral("/__admin/requests"));
    select(c.uid);
    runSync(provider->connectAfterNodeSelected(nullptr));
    ASSERT_TRUE(reaches(VpnStatus::connected)) << prompts->notices.join(',').toStdString();
    EXPECT_EQ(requested(c.path), QStringList{c.body});
  }

  // A members' region for a guest: the top-up dialog with the service's words.
  service.admin("DELETE", QStringLiteral("/__admin/requests"));
  select("all_2");
  runSync(provider->connectAfterNodeSelected(nullptr));
  EXPECT_EQ(requested("/api/node_list"), QStringList{R"({"iso_code":"US"})"});
  EXPECT_EQ(prompts->topUps, QStringList{"该线路为会员专享，请开通会员后使用"});
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_FALSE(provider->isConnected());
}

TEST_F(Orchestrator, EveryFailureEndsDisconnectedWithItsWords) {
  struct Case {
    const char* name;
    const char* path;
    Json fault;
    QStringList notices, errors;
  };
  const Case cases[] = {
      {"refused", "/api/auto_node_list", {{"code", 500}, {"msg", "线路维护中"}}, {"线路维护中"}, {}},
      {"refused without words", "/api/auto_node_list", {{"code", 500}, {"msg", ""}}, {"请稍后重试"}, {}},
      {"not a list", "/api/auto_node_list", {{"data", {{"a", 1}}}}, {}, {"节点数据格式错误"}},
      {"registration refused", "/api/start_connect", {{"code", 40005}, {"msg", "x"}}, {}, {"暂无可用节点，请稍后重试"}},
      {"every node skipped", "/api/start_connect", {{"data", "text"}}, {}, {"暂无可用节点，请稍后重试"}},
      {"malformed answer", "/api/start_connect", {{"data", {{"conn_host", 1}}}}, {"网络错误"}, {}},
      {"document refused", "/api/start_connect",
       {{"data", {{"conn_host", "127.0.0.1"}, {"conn_port", 1}, {"connect_id", 1}, {"wg_key", "k"},
                  {"node_type_client", "vmess"}}}},
       {"网络错误"}, {}},
  };
  select(Region::autoUid);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.clearFaults();
    service.fault(QString::fromLatin1(c.path), c.fault);
    prompts->notices.clear();
    prompts->errors.clear();
    runSync(provider->toggle(nullptr));
    EXPECT_EQ(status(), VpnStatus::disconnected);
    EXPECT_FALSE(provider->isConnected());
    EXPECT_EQ(prompts->notices, c.notices);
    EXPECT_EQ(prompts->errors, c.errors);
  }
  EXPECT_EQ(profiles(), 0);
}

TEST_F(Orchestrator, ACoreThatCannotStartEndsDisconnected) {
  QTcpServer taken;  // the flow's mixed port
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 12334));
  select(Region::autoUid);
  runSync(provider->toggle(nullptr));
  EXPECT_EQ(prompts->notices, QStringList{"网络错误"});
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_FALSE(provider->isConnected());
}

TEST_F(Orchestrator, ASecondRefusedRegistrationStopsTheRest) {
  select(Region::autoUid);
  service.fault(QStringLiteral("/api/auto_node_list"),
                {{"data", Json::array({{{"id", 1}, {"conn_host", "127.0.0.1"}, {"conn_port", ssRelay.port()}},
                                       {{"id", 99}, {"conn_host", "127.0.0.1"}, {"conn_port", 1}},
                                       {{"id", 2}, {"conn_host", "127.0.0.1"}, {"conn_port", trojanRelay.port()}}})}});
  runSync(provider->toggle(nullptr));
  EXPECT_EQ(requested("/api/start_connect"), (QStringList{R"({"id":1})", R"({"id":99})"}));
  EXPECT_EQ(prompts->errors, QStringList{"暂无可用节点，请稍后重试"});
  EXPECT_EQ(status(), VpnStatus::disconnected);
}

TEST_F(Orchestrator, TheAlertsThreeOutcomes) {
  select("free_1");
  service.fault(QStringLiteral("/api/node_list_free"), {{"alert", "该线路拥挤"}});

  prompts->answers = {ConnectionPrompts::AlertChoice::none};
  runSync(provider->toggle(nullptr));
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_TRUE(requested("/api/start_connect").isEmpty());

  prompts->answers = {ConnectionPrompts::AlertChoice::connectAnyway};
  runSync(provider->toggle(nullptr));
  ASSERT_TRUE(reaches(VpnStatus::connected));
  EXPECT_EQ(requested("/api/start_connect"), QStringList{R"({"id":1})"});

  // Switching selects automatic matching and starts over; its own alert is
  // shown again.
  service.fault(QStringLiteral("/api/auto_node_list"), {{"alert", "自动线路提示"}});
  prompts->answers = {ConnectionPrompts::AlertChoice::switchToDedicated,
                      ConnectionPrompts::AlertChoice::connectAnyway};
  runSync(provider->connectAfterNodeSelected(nullptr));
  ASSERT_TRUE(reaches(VpnStatus::connected));
  EXPECT_TRUE(scope.get<RegionSelection>().isAuto());
  EXPECT_EQ(prompts->alerts, (QStringList{"该线路拥挤", "该线路拥挤", "该线路拥挤", "自动线路提示"}));
  EXPECT_EQ(requested("/api/auto_node_list").size(), 1);
}

TEST_F(Orchestrator, ALaterTapSupersedesARunningConnectAndAModeSwitchConnects) {
  select(Region::autoUid);
  // The first attempt waits for its node list; a tap while connecting stops
  // and starts again, and the first attempt ends quietly.
  service.fault(QStringLiteral("/api/auto_node_list"), {{"delay_ms", 1500}});
  provider->setStopWait(100ms);
  auto first = provider->toggle(nullptr);
  ASSERT_TRUE(reaches(VpnStatus::connecting));
  // The first attempt's request has reached the service (and waits there).
  ASSERT_TRUE(test::waitUntil([&] { return requested("/api/auto_node_list").size() == 1; }));
  service.clearFaults();
  runSync(provider->toggle(nullptr));
  runSync(std::move(first));
  ASSERT_TRUE(reaches(VpnStatus::connected));
  EXPECT_EQ(requested("/api/auto_node_list").size(), 2);
  EXPECT_EQ(requested("/api/start_connect").size(), 2);  // only the second attempt registered
  EXPECT_TRUE(prompts->notices.isEmpty());
  EXPECT_EQ(profiles(), 1);

  // Disconnected, a mode switch connects in the new mode.
  runSync(provider->stop());
  ASSERT_EQ(status(), VpnStatus::disconnected);
  runSync(provider->switchModeAndReconnect(nullptr, VpnMode::secure));
  ASSERT_TRUE(reaches(VpnStatus::connected));
  EXPECT_EQ(app.options.region().value(), singbox::Region::other);
  EXPECT_EQ(prompts->notices, QStringList{"正在切换模式…"});
}

namespace {

// The connect flow on the core without its tunnel (connection_world.h).
struct TunlessFlow : Orchestrator {
  test::TunlessCore tunless{test::sharedCore()};
  SingboxService& core() override { return tunless; }
  // The service mode as the preference file on disk has it.
  QString storedServiceMode() {
    const auto stored = PreferenceStore::open(app.store->path())->get(QStringLiteral("service-mode"));
    return stored && std::holds_alternative<QString>(*stored) ? std::get<QString>(*stored) : QString();
  }
};

// ... and a process that cannot open the tunnel (no helper with its
// capability, not root).
struct UnprivilegedFlow : TunlessFlow {
  std::shared_ptr<FakeElevationCheck> elevation = std::make_shared<FakeElevationCheck>(false);
  std::shared_ptr<ConnectionPlatformSource> platform() override {
    return std::make_shared<ConnectionPlatformSourceImpl>(elevation);
  }
};

}  // namespace

TEST_F(TunlessFlow, AServiceModeChoiceIsStoredWhileDisconnectedAndReconnectsWhileConnected) {
  using singbox::ServiceMode;
  select(Region::autoUid);
  EXPECT_EQ(app.options.serviceMode().value(), ServiceMode::systemProxy);

  // Disconnected: stored for the next connect, nothing connects.
  runSync(provider->switchServiceModeAndReconnect(nullptr, ServiceMode::tun));
  EXPECT_EQ(storedServiceMode(), QStringLiteral("vpn"));
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_TRUE(requested("/api/auto_node_list").isEmpty());
  EXPECT_TRUE(tunless.records.empty());
  EXPECT_TRUE(prompts->notices.isEmpty());

  runSync(provider->toggle(nullptr));
  ASSERT_TRUE(reaches(VpnStatus::connected));
  EXPECT_EQ(tunless.tunFlags(), std::vector<bool>{true});

  // Connected: the core stops and the flow connects again with the new record.
  runSync(provider->switchServiceModeAndReconnect(nullptr, ServiceMode::systemProxy));
  ASSERT_TRUE(reaches(VpnStatus::connected));
  EXPECT_EQ(storedServiceMode(), QStringLiteral("system-proxy"));
  EXPECT_EQ(tunless.tunFlags(), (std::vector<bool>{true, false}));
  EXPECT_EQ(tunless.records.back()["set-system-proxy"], true);
  EXPECT_EQ(requested("/api/auto_node_list").size(), 2);
  EXPECT_EQ(prompts->notices, QStringList{"正在切换连接方式…"});

  // The current mode again: nothing happens.
  runSync(provider->switchServiceModeAndReconnect(nullptr, ServiceMode::systemProxy));
  EXPECT_EQ(tunless.records.size(), 2u);
  EXPECT_EQ(prompts->notices.size(), 1);
  EXPECT_EQ(prompts->tunRefusals, 0);
}

TEST_F(UnprivilegedFlow, TunModeIsRefusedWithItsDialogAndOtherFailuresKeepTheirWords) {
  using singbox::ServiceMode;
  select(Region::autoUid);
  // The system proxy needs no privilege.
  runSync(provider->toggle(nullptr));
  ASSERT_TRUE(reaches(VpnStatus::connected));
  EXPECT_EQ(elevation->asked, 0);

  // TUN while connected: the running local proxy stops, and the connect is
  // refused before the core is handed a TUN record.
  runSync(provider->switchServiceModeAndReconnect(nullptr, ServiceMode::tun));
  EXPECT_EQ(status(), VpnStatus::disconnected);
  EXPECT_FALSE(provider->isConnected());
  EXPECT_EQ(prompts->tunRefusals, 1);
  EXPECT_EQ(prompts->notices, QStringList{"正在切换连接方式…"});
  EXPECT_TRUE(prompts->errors.isEmpty());
  EXPECT_GT(elevation->asked, 0);
  EXPECT_EQ(tunless.tunFlags(), std::vector<bool>{false});
  EXPECT_TRUE(test::waitUntil([] {
    const StatusEvent& real = test::sharedCore().watchStatus().value();
    return real.ok() && real.value().isStopped();
  }));
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 12334));
  probe.close();

  // A tap in TUN mode: the same dialog.
  runSync(provider->toggle(nullptr));
  EXPECT_EQ(prompts->tunRefusals, 2);
  EXPECT_EQ(prompts->notices.size(), 1);

  // Back on the system proxy, a core that cannot start is a network error.
  runSync(provider->switchServiceModeAndReconnect(nullptr, ServiceMode::systemProxy));
  QTcpServer taken;
  ASSERT_TRUE(taken.listen(QHostAddress::LocalHost, 12334));
  runSync(provider->toggle(nullptr));
  EXPECT_EQ(prompts->notices, (QStringList{"正在切换连接方式…", "网络错误"}));
  EXPECT_EQ(prompts->tunRefusals, 2);
  EXPECT_EQ(status(), VpnStatus::disconnected);
}

namespace {

// The real core, whose "Started" reports are held back: a core that started
// but never says so (a status report that does not arrive in time).
class SilentStartCore : public SingboxService {
 public:
  explicit SilentStartCore(FFISingboxService& real) : real_(real) {
    QObject::connect(&real_.watchStatus(), &Observable::changed, &feed_, [this] {
      const StatusEvent& event = real_.watchStatus().value();
      if (event.ok() && event.value().kind() == SingboxStatus::Kind::started) return;
      feed_.publish(event);
    });
  }
  void init() override { real_.init(); }
  QCoro::Task<CoreResult> setup(AppDirectories directories, bool debug) override {
    return real_.setup(std::move(directories), debug);
  }
  QCoro::Task<CoreResult> validateConfigByPath(QString path, QString tempPath, bool debug) override {
    return real_.validateConfigByPath(std::move(path), std::move(tempPath), debug);
  }
  QCoro::Task<CoreResult> changeOptions(QString optionsJson) override { return real_.changeOptions(optionsJson); }
  QCoro::Task<CoreResult> start(QString configPath, bool disableMemoryLimit) override {
    return real_.start(std::move(configPath), disableMemoryLimit);
  }
  QCoro::Task<CoreResult> stop() override { return real_.stop(); }
  QCoro::Task<CoreResult> restart(QString configPath, bool disableMemoryLimit) override {
    return real_.restart(std::move(configPath), disableMemoryLimit);
  }
  QCoro::Task<CoreResult> urlTest(QString groupTag) override { return real_.urlTest(std::move(groupTag)); }
  SingboxStatusFeed& watchStatus() override { return feed_; }
  std::shared_ptr<ActiveGroupsFeed> watchActiveGroups() override { return real_.watchActiveGroups(); }

 private:
  FFISingboxService& real_;
  SingboxStatusFeed feed_;
};

struct SilentCore : Orchestrator {
  SilentStartCore silent{test::sharedCore()};
  SingboxService& core() override { return silent; }
};

}  // namespace

TEST_F(SilentCore, ACoreThatDoesNotReportWithinTheLimitIsStoppedBeforeTheError) {
  provider->setCoreStartLimit(300ms);
  select(Region::autoUid);
  runSync(provider->toggle(nullptr));
  EXPECT_EQ(prompts->notices, QStringList{"网络错误"});
  EXPECT_EQ(status(), VpnStatus::disconnected);
  // The core itself was stopped: nothing can turn the state to connected
  // after the error, and the mixed port is free again.
  EXPECT_TRUE(test::waitUntil([] {
    const StatusEvent& real = test::sharedCore().watchStatus().value();
    return real.ok() && real.value().isStopped();
  }));
  QTcpServer probe;
  EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 12334));
}

namespace {

qint64 residentKiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
  }
  return 0;
}

bool portFree(quint16 port) {
  QTcpServer probe;
  return probe.listen(QHostAddress::LocalHost, port);
}

}  // namespace

// Benchmark (scripts/bench-connection; not run by ctest): a tap until
// "connected" with three nodes, the stop's one-second pause left out.
TEST_F(Orchestrator, DISABLED_TapToConnectedBenchmark) {
  nodes(Json::array({1, 2, 3}));
  select(Region::autoUid);
  provider->setStopWait(0ms);
  std::vector<double> ms;
  std::map<QString, std::vector<double>> steps;
  QStringList order;
  for (int run = 0; run < 21; ++run) {
    QElapsedTimer tap;
    tap.start();
    runSync(provider->toggle(nullptr));
    ASSERT_TRUE(reaches(VpnStatus::connected));
    ms.push_back(double(tap.nsecsElapsed()) / 1e6);
    double counted = 0;
    for (const TimedStep& step : provider->lastConnectSteps()) {
      if (!order.contains(step.name)) order << step.name;
      steps[step.name].push_back(step.ms);
      counted += step.ms;
    }
    steps[QStringLiteral("to the VPN state")].push_back(ms.back() - counted);
    runSync(provider->stop());
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
  };
  std::sort(ms.begin(), ms.end());
  std::printf("connect flow: tap to connected with three nodes in %.1f ms (median of 21; fastest %.1f, slowest %.1f)\n",
              ms[ms.size() / 2], ms.front(), ms.back());
  QStringList parts;
  order << QStringLiteral("to the VPN state");
  for (const QString& name : order) parts << QStringLiteral("%1 %2").arg(name).arg(median(steps[name]), 0, 'f', 1);
  std::printf("connect flow: steps (median ms): %s\n", qPrintable(parts.join(QStringLiteral(", "))));
}

// Soak (scripts/soak-connection; not run by ctest): QUORVEL_SOAK_CYCLES
// cycles (200) of taps, mode switches, region changes and injected faults.
// After every cycle the VPN state and the core agree and at most one profile
// is kept; at the end the mixed port is free and resident memory has not
// grown by more than 5 MB since cycle 20.
TEST_F(Orchestrator, DISABLED_Soak) {
  const int cycles = qEnvironmentVariableIntValue("QUORVEL_SOAK_CYCLES") > 0
                         ? qEnvironmentVariableIntValue("QUORVEL_SOAK_CYCLES")
                         : 200;
  nodes(Json::array({1, 2, 3}));
  select(Region::autoUid);
  provider->setStopWait(200ms);
  test::LogCapture quiet;  // the console stays readable; nothing is checked in it
  qint64 rssAt20 = 0, peak = 0;
  int disagreements = 0, faults = 0;
  QElapsedTimer total;
  total.start();
  for (int i = 0; i < cycles; ++i) {
    switch (i % 5) {
      case 0:
        runSync(provider->toggle(nullptr));
        break;
      case 1:
        runSync(provider->switchModeAndReconnect(
            nullptr, scope.get<VpnStateNotifier>().value().mode == VpnMode::fast ? VpnMode::secure : VpnMode::fast));
        break;
      case 2:
        select(i % 2 ? "free_1" : Region::autoUid);
        runSync(provider->connectAfterNodeSelected(nullptr));
        break;
      case 3: {
        ++faults;
        const char* path = i % 2 ? "/api/start_connect" : "/api/auto_node_list";
        select(Region::autoUid);
        service.fault(QString::fromLatin1(path), {{"code", 500}, {"msg", "soak"}});
        runSync(provider->connectAfterNodeSelected(nullptr));
        service.clearFaults();
        break;
      }
      case 4:
        runSync(provider->toggle(nullptr));  // connected: disconnects; else connects
        break;
    }
    test::waitUntil([&] { return status() == VpnStatus::connected || status() == VpnStatus::disconnected; }, 20000);
    test::waitUntil([&] { return (status() == VpnStatus::connected) == provider->isConnected(); }, 5000);
    if ((status() == VpnStatus::connected) != provider->isConnected()) ++disagreements;
    EXPECT_LE(profiles(), 1) << "cycle " << i;
    if (i == 19) rssAt20 = residentKiB();
    peak = std::max(peak, residentKiB());
  }
  runSync(provider->stop());
  const qint64 rssEnd = residentKiB();
  EXPECT_EQ(disagreements, 0);
  EXPECT_TRUE(test::waitUntil([] { return portFree(12334); }, 5000)) << "the mixed port is still bound";
  EXPECT_LE(profiles(), 1);
  if (cycles > 20) EXPECT_LE(rssEnd - rssAt20, 5 * 1024) << "resident memory grew";
  std::printf("soak: %d cycles (%d with faults) in %.1f s; state and core disagreed %d times; profiles kept %d; "
              "resident %lld KiB after cycle 20, %lld KiB at the end (peak %lld KiB); mixed port free: %s\n",
              cycles, faults, double(total.elapsed()) / 1000.0, disagreements, profiles(),
              static_cast<long long>(rssAt20), static_cast<long long>(rssEnd), static_cast<long long>(peak),
              portFree(12334) ? "yes" : "no");
}
