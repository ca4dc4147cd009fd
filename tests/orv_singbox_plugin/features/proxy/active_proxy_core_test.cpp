// The active proxy and its latency against the real core with a local
// ss-server: connecting tests the url-test group at once, so the latency is
// known within seconds, and the connect's latency check tests it again.

#include "app/features/home/state/vpn_state_notifier.h"
#include "libcore/peer_process.h"
#include "libcore/test_support.h"
#include "orv_singbox_plugin/features/connection/notifier/connection_notifier.h"
#include "orv_singbox_plugin/features/proxy/notifier/active_proxy_notifier.h"
#include "orv_singbox_plugin/support/profile_fixture.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

class AlwaysElevated : public ConnectionPlatformSource {
 public:
  QCoro::Task<bool> checkPrivilege() override { co_return true; }
};

// A selector over one Shadowsocks node, "auto" chosen: the core adds the
// url-test group "auto" over the selector's members.
QString nodeDocument(quint16 port, const std::string& method, const std::string& password) {
  const nlohmann::ordered_json document{
      {"outbounds",
       nlohmann::ordered_json::array({
           {{"type", "selector"}, {"tag", "select"}, {"outbounds", {"proxy-0"}}, {"default", "auto"}},
           {{"type", "direct"}, {"tag", "direct"}},
           {{"type", "shadowsocks"},
            {"tag", "proxy-0"},
            {"server", "127.0.0.1"},
            {"server_port", port},
            {"method", method},
            {"password", password}},
       })}};
  return QString::fromStdString(document.dump());
}

// The installation's options with the latency check on a local port (the
// option itself refuses loopback addresses).
class CheckedAt : public ConfigOptionRepository {
 public:
  CheckedAt(ConfigOptions& options, quint16 port) : options_(options), port_(port) {}
  QCoro::Task<Result<SingboxConfigOption, ConfigOptionFailure>> getFullSingboxConfigOption() override {
    SingboxConfigOption built = options_.build();
    built.connectionTestUrl = QStringLiteral("http://127.0.0.1:%1/generate_204").arg(port_);
    co_return Result<SingboxConfigOption, ConfigOptionFailure>::success(std::move(built));
  }

 private:
  ConfigOptions& options_;
  quint16 port_;
};

}  // namespace

TEST(ActiveProxyWithTheCore, TheUrlTestGroupHasARealDelaySoonAfterConnecting) {
  test::LogCapture log;
  test::Installation app;
  libcore_test::HttpServer checker{204, ""};
  libcore_test::ShadowsocksServer node(app.dir.path().toStdString(), "aes-256-gcm", "node secret");
  ASSERT_TRUE(node.ready()) << node.log();

  test::runSync(app.options.serviceMode().update(singbox::ServiceMode::proxy));
  test::runSync(app.options.mixedPort().update(test::freePort()));
  ASSERT_TRUE(test::runSync(app.repository.addByContent(nodeDocument(node.port(), "aes-256-gcm", "node secret"), true,
                                                        QStringLiteral("node")))
                  .ok());

  PreferencesNotifier<bool> startedByUser{
      PreferencesEntry<bool>(app.store.get(), QStringLiteral("started_by_user"), false)};
  PreferencesNotifier<bool> disableMemoryLimit{
      PreferencesEntry<bool>(app.store.get(), QStringLiteral("disable_memory_limit"), true)};
  ConnectionRepositoryImpl repository(app.directories(), test::sharedCore(), std::make_shared<AlwaysElevated>(),
                                      std::make_shared<CheckedAt>(app.options, checker.port()), app.paths);
  AppScope scope;
  scope.override<HapticService>(std::make_shared<HapticService>());
  auto connection = std::make_shared<ConnectionNotifier>(repository, std::make_shared<ActiveProfile>(app.repository),
                                                         startedByUser, disableMemoryLimit, scope.get<HapticService>());
  scope.override<ConnectionNotifier>(connection);
  scope.override<ProxyRepositoryImpl>(std::make_shared<ProxyRepositoryImpl>(test::sharedCore()));

  std::shared_ptr<ActiveProxyNotifier> proxy = ActiveProxyNotifier::observe(scope);
  EXPECT_EQ(proxy->value(), ActiveProxyValue::error(ProxyFailure::serviceNotRunning()));

  test::runSync(scope.get<ConnectionNotifier>().toggleConnection());
  ASSERT_TRUE(test::waitUntil([&] { return connection->isServiceRunning(); }, 10000))
      << connection->value().toString().toStdString();

  // The first reports come before the test has finished: then "auto" is
  // still untested (0).
  ASSERT_TRUE(test::waitUntil(
      [&] {
        const ProxyItemEntity* active = proxy->value().proxyOrNull();
        return active && active->urlTestDelay > 0;
      },
      10000))
      << log.joined().toStdString();
  const ProxyItemEntity active = *proxy->value().proxyOrNull();
  EXPECT_EQ(active.tag, QStringLiteral("auto"));
  EXPECT_EQ(active.type, ProxyType::urltest);
  EXPECT_EQ(active.selectedTag, QStringLiteral("proxy-0"));
  EXPECT_LT(active.urlTestDelay, 5000) << "65535 is a failed test";
  EXPECT_EQ(checker.requestHeads().size(), 1u);

  // The connect's latency check finds the proxy and tests it again, through
  // the node to the check address.
  VpnStateNotifier state(scope);
  test::runSync(state.markConnected());
  EXPECT_TRUE(test::waitUntil([&] { return checker.requestHeads().size() == 2; }, 10000));
  EXPECT_TRUE(log.contains(QStringLiteral("testing group: [auto]")));
  EXPECT_FALSE(log.contains(QStringLiteral("latency check failed")));

  test::runSync(connection->abortConnection());
  EXPECT_TRUE(test::waitUntil([&] { return proxy->value().failureOrNull() != nullptr; }));
  EXPECT_EQ(proxy->value(), ActiveProxyValue::error(ProxyFailure::serviceNotRunning()));
}
