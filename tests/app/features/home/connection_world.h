#pragma once
// The world of the connect flow's tests: quorvel-service for the regions,
// node lists and registrations, the real core, and real Shadowsocks and
// Trojan nodes behind relays that count what crosses them; the scope holds
// the real state holders over a fresh installation, the prompts are recorded.

#include "../auth/service_fixture.h"
#include "app/features/home/state/vpn_connection_provider.h"
#include "app/features/home/state/vpn_state_notifier.h"
#include "app/features/home/state/vpn_status_sync.h"
#include "app/features/nodes/state/region_selection.h"
#include "libcore/peer_process.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"
#include "orv_singbox_plugin/features/profile/notifier/add_profile.h"
#include "orv_singbox_plugin/features/proxy/notifier/active_proxy_notifier.h"
#include "orv_singbox_plugin/support/profile_fixture.h"
#include "platform/elevation/fake_elevation_check.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>
#include <cstdio>

#include <gtest/gtest.h>


namespace quorvel::test {

using namespace std::chrono_literals;

// Forwards every connection to a node and counts connections and bytes: the
// proof that traffic crossed the node, seen from the node's side.
class CountingRelay : public QObject {
 public:
  explicit CountingRelay(quint16 target) : target_(target) {
    server_.listen(QHostAddress::LocalHost, test::freePort());
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* in = server_.nextPendingConnection()) {
        ++connections;
        auto* out = new QTcpSocket(in);
        connect(in, &QTcpSocket::readyRead, out, [this, in, out] {
          const QByteArray bytes = in->readAll();
          this->bytes += bytes.size();
          out->write(bytes);
        });
        connect(out, &QTcpSocket::readyRead, in, [in, out] { in->write(out->readAll()); });
        connect(in, &QTcpSocket::disconnected, in, &QObject::deleteLater);
        connect(out, &QTcpSocket::disconnected, in, [in] { in->disconnectFromHost(); });
        out->connectToHost(QHostAddress::LocalHost, target_);
      }
    });
  }
  quint16 port() const { return server_.serverPort(); }
  int connections = 0;
  qint64 bytes = 0;

 private:
  quint16 target_;
  QTcpServer server_;
};

class RecordedPrompts : public ConnectionPrompts {
 public:
  QStringList notices, errors, topUps, alerts;
  int tunRefusals = 0;
  QList<AlertChoice> answers;  // one per alert, in order; none when used up

  void notice(QWidget*, const QString& text, int) override { notices << text; }
  QCoro::Task<> topUp(QWidget*, const QString& message) override {
    topUps << message;
    co_return;
  }
  QCoro::Task<AlertChoice> alert(QWidget*, const QString& text) override {
    alerts << text;
    co_return answers.isEmpty() ? AlertChoice::none : answers.takeFirst();
  }
  void error(QWidget*, const QString& message) override { errors << message; }
  void tunUnavailable(QWidget*) override { ++tunRefusals; }
};

class AlwaysElevated : public ConnectionPlatformSource {
 public:
  QCoro::Task<bool> checkPrivilege() override { co_return true; }
};

// The real core without its tunnel: every option record the app hands it is
// kept as given (`records`) and reaches the core with "enable-tun" off, so
// that a connection in TUN mode runs as a local proxy. A real tunnel would
// take this machine's routes; the core's own suites test it in network
// namespaces of their own.
class TunlessCore : public SingboxService {
 public:
  explicit TunlessCore(FFISingboxService& real) : real_(real) {
    feed_.publish(real_.watchStatus().value());
    QObject::connect(&real_.watchStatus(), &Observable::changed, &feed_,
                     [this] { feed_.publish(real_.watchStatus().value()); });
  }
  void init() override { real_.init(); }
  QCoro::Task<CoreResult> setup(AppDirectories directories, bool debug) override {
    return real_.setup(std::move(directories), debug);
  }
  QCoro::Task<CoreResult> validateConfigByPath(QString path, QString tempPath, bool debug) override {
    return real_.validateConfigByPath(std::move(path), std::move(tempPath), debug);
  }
  QCoro::Task<CoreResult> changeOptions(QString optionsJson) override {
    records.push_back(Json::parse(toUtf8(optionsJson)));
    Json forwarded = records.back();
    forwarded["enable-tun"] = false;
    return real_.changeOptions(fromUtf8(forwarded.dump()));
  }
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

  // The "enable-tun" of each record handed over, in order.
  std::vector<bool> tunFlags() const {
    std::vector<bool> flags;
    for (const Json& record : records) flags.push_back(record.value("enable-tun", false));
    return flags;
  }
  std::vector<Json> records;

 private:
  FFISingboxService& real_;
  SingboxStatusFeed feed_;
};

// The installation's options with the latency check on the test's service
// (the option itself refuses loopback addresses).
class CheckedAt : public ConfigOptionRepository {
 public:
  CheckedAt(ConfigOptions& options, QString baseUrl) : options_(options), baseUrl_(std::move(baseUrl)) {}
  QCoro::Task<Result<SingboxConfigOption, ConfigOptionFailure>> getFullSingboxConfigOption() override {
    SingboxConfigOption built = options_.build();
    built.connectionTestUrl = baseUrl_ + QStringLiteral("/generate_204");
    co_return Result<SingboxConfigOption, ConfigOptionFailure>::success(std::move(built));
  }

 private:
  ConfigOptions& options_;
  QString baseUrl_;
};

template <typename T>
std::shared_ptr<T> borrowed(T& object) {
  return std::shared_ptr<T>(&object, [](T*) {});
}

struct Orchestrator : test::AuthWorld {
  test::Installation app;
  libcore_test::ShadowsocksServer ssNode{app.dir.path().toStdString(), "aes-256-gcm", "orchestrator ss pw"};
  libcore_test::TrojanServer trojanNode{app.dir.path().toStdString(), "orchestrator tj pw", 9};
  CountingRelay ssRelay{ssNode.port()};
  CountingRelay trojanRelay{trojanNode.port()};
  PreferencesNotifier<bool> startedByUser{
      PreferencesEntry<bool>(app.store.get(), QStringLiteral("started_by_user"), false)};
  PreferencesNotifier<bool> disableMemoryLimit{
      PreferencesEntry<bool>(app.store.get(), QStringLiteral("disable_memory_limit"), true)};
  std::unique_ptr<ConnectionRepositoryImpl> repository;
  std::shared_ptr<RecordedPrompts> prompts = std::make_shared<RecordedPrompts>();
  std::unique_ptr<VpnStatusSync> sync;
  VpnConnectionProvider* provider = nullptr;

  void SetUp() override {
    AuthWorld::SetUp();
    ASSERT_TRUE(ssNode.ready() && trojanNode.ready());
    runSync(makeAuth()->guestLogin());
    nodes(Json::array({1, 2}));

    repository = std::make_unique<ConnectionRepositoryImpl>(app.directories(), core(), platform(),
                                                             std::make_shared<CheckedAt>(app.options, service.baseUrl()),
                                                             app.paths);
    scope.override(std::make_shared<DeploymentSettings>(test::demoSettings()));
    scope.override(borrowed(app.options));
    scope.override(borrowed(app.repository));
    scope.override(borrowed(test::sharedCore()));
    scope.override(std::make_shared<HapticService>());
    scope.overrideFactory<ActiveProfile>([this](AppScope&) { return std::make_shared<ActiveProfile>(app.repository); });
    scope.overrideFactory<AddProfile>([this](AppScope& s) {
      return std::make_shared<AddProfile>(app.repository, s.watch<ActiveProfile>(), [] { return true; });
    });
    scope.overrideFactory<ConnectionNotifier>([this](AppScope& s) {
      return std::make_shared<ConnectionNotifier>(*repository, s.watch<ActiveProfile>(), startedByUser,
                                                  disableMemoryLimit, s.get<HapticService>());
    });
    scope.overrideFactory<RegionSelection>([this](AppScope& s) {
      return std::make_shared<RegionSelection>(*app.store, s.get<AllRegions>(), s.get<FreeRegions>());
    });
    scope.overrideFactory<VpnConnectionProvider>(
        [this](AppScope& s) { return std::make_shared<VpnConnectionProvider>(s, shownPrompts()); });
    provider = &scope.get<VpnConnectionProvider>();
    sync = std::make_unique<VpnStatusSync>(scope.get<ConnectionNotifier>(), scope.get<VpnStateNotifier>());
  }

  // The core the connection runs on: the real one, shared by the process.
  virtual SingboxService& core() { return test::sharedCore(); }
  // Whether this process may open the TUN mode's tunnel: yes.
  virtual std::shared_ptr<ConnectionPlatformSource> platform() { return std::make_shared<AlwaysElevated>(); }
  // Where the flow's prompts go: the record.
  virtual std::shared_ptr<ConnectionPrompts> shownPrompts() { return prompts; }

  void TearDown() override {
    sync.reset();
    runSync(scope.get<ConnectionNotifier>().abortConnection());
    AuthWorld::TearDown();
  }

  // The nodes file of the service: the Shadowsocks node (1, behind its relay),
  // the Trojan node (2) and the Shadowsocks node again without the relay (3);
  // `automatic` lists ids for automatic matching.
  void nodes(const Json& automatic) {
    const Json catalogue = {
        {"nodes", Json::array({{{"id", 1}, {"conn_host", "127.0.0.1"}, {"conn_port", ssRelay.port()},
                                {"node_type_client", "shadowsocks"}, {"cipher", "aes-256-gcm"},
                                {"password", "orchestrator ss pw"}},
                               {{"id", 2}, {"conn_host", "127.0.0.1"}, {"conn_port", trojanRelay.port()},
                                {"node_type_client", "trojan"}, {"sni", "localhost"},
                                {"password", "orchestrator tj pw"}},
                               {{"id", 3}, {"conn_host", "127.0.0.1"}, {"conn_port", ssNode.port()},
                                {"node_type_client", "shadowsocks"}, {"cipher", "aes-256-gcm"},
                                {"password", "orchestrator ss pw"}}})},
        {"auto", automatic},
        {"free", {{"JP", Json::array({1})}}},
        {"all", {{"US", Json::array({2})}}},
    };
    ASSERT_EQ(service.admin("POST", QStringLiteral("/__admin/nodes"), catalogue)["ok"], true);
  }

  VpnStatus status() { return scope.get<VpnStateNotifier>().value().status; }
  bool reaches(VpnStatus wanted, int ms = 15000) {
    return test::waitUntil([&] { return status() == wanted; }, ms);
  }
  // The requests of one path the service received, their bodies in order.
  QStringList requested(const char* path) {
    QStringList bodies;
    for (const Json& r : service.admin("GET", QStringLiteral("/__admin/requests"))) {
      if (r["path"] == path) bodies << QString::fromStdString(r["body"].get<std::string>());
    }
    return bodies;
  }
  void select(const char* uid) {
    RegionSelection& regions = scope.get<RegionSelection>();
    if (QLatin1String(uid) == QLatin1String(Region::autoUid)) {
      runSync(regions.selectAutoRegion());
      return;
    }
    RegionList& list = QByteArray(uid).startsWith("free_") ? static_cast<RegionList&>(scope.get<FreeRegions>())
                                                             : scope.get<AllRegions>();
    runSync(list.reload());
    ASSERT_TRUE(list.value().hasData());
    for (const Region& r : list.value().value()) {
      if (r.uid == QLatin1String(uid)) runSync(regions.selectRegion(r));
    }
    ASSERT_EQ(regions.value()->uid, QLatin1String(uid));
  }
  int profiles() { return int(app.rows().size()); }
};

}  // namespace quorvel::test
