/*
 * Checks the path from stored preferences to the record handed to the core: defaults, fallbacks
 * for unusable values, updates, and the repository that wraps the result. Most tests open a store
 * of their own, lay ConfigOptions over it and compare the record as JSON, because the key names
 * and their order are part of what is checked. The deployment settings supply resolvers and a test
 * address that the defaults are derived from. The last test takes the same route through an
 * AppScope, where the store has to be opened first.
 */
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"
#include "orv_singbox_plugin/features/config_option/data/config_option_repository.h"
#include "orv_singbox_plugin/features/config_option/data/config_options.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The two resolvers differ on purpose of comparison: a default that took the wrong one would show
// in the record.
DeploymentSettings deployment() {
  DeploymentSettings s;
  s.dnsResolver = QStringLiteral("192.0.2.53");
  s.directDnsResolver = QStringLiteral("192.0.2.54");
  s.connectivityCheckUrl = QStringLiteral("http://connectivity.example.com/generate_204");
  return s;
}

struct ConfigOptionsTest : ::testing::Test {
  test::TempDir dir;
  test::LogCapture log;
  // Numbers the files p0.json, p1.json and so on, so a value stored for one case cannot reach the
  // next one in the same directory.
  int stores = 0;

  // A fresh store holding only `values`.
  std::unique_ptr<PreferenceStore> storeWith(std::vector<std::pair<const char*, PreferenceValue>> values = {}) {
    auto store = PreferenceStore::open(dir.file(QStringLiteral("p%1.json").arg(stores++)));
    // Each write is waited for and must be accepted by the store, even when its type or value is
    // one that the options will later refuse.
    for (auto& [key, value] : values) EXPECT_TRUE(test::runSync(store->set(QString::fromLatin1(key), value)));
    return store;
  }

  // The options object is local and the record is a reference into it, so the JSON is made before
  // returning. A record without data fails the check and gives a null Json, since its value must
  // not be read.
  static Json recordJson(PreferenceStore& store) {
    ConfigOptions options(store, deployment());
    const auto& record = options.singboxConfigOptions().value();
    EXPECT_TRUE(record.hasData());
    return record.hasData() ? record.value().toJson() : Json();
  }
};

struct JsonCase {
  // A JSON pointer such as /tls-tricks/fragment-size, which reaches into nested objects;
  // /rules/0/network picks an array element.
  const char* pointer;
  Json expected;
};

}  // namespace

TEST_F(ConfigOptionsTest, AnEmptyStoreGivesTheDefaultRecord) {
  auto store = storeWith();
  const Json json = recordJson(*store);
  const JsonCase cases[] = {
      {"/region", "other"},
      {"/log-level", "warn"},
      {"/ipv6-mode", "ipv4_only"},
      {"/remote-dns-address", "udp://192.0.2.53"},
      {"/remote-dns-domain-strategy", ""},
      {"/direct-dns-address", "192.0.2.53"},  // the remote resolver, not direct_dns_resolver
      {"/mixed-port", 12334},
      {"/tproxy-port", 12335},
      {"/local-dns-port", 16450},
      {"/tun-implementation", "mixed"},
      {"/mtu", 9000},
      {"/strict-route", true},
      {"/connection-test-url", "http://connectivity.example.com/generate_204"},
      {"/url-test-interval", 600},
      {"/clash-api-port", 16756},
      {"/set-system-proxy", true},
      {"/enable-tun", false},
      {"/enable-tun-service", false},
      {"/execute-config-as-is", false},
      {"/rules",
       Json::parse(R"([{"rule-set-url":null,"domains":null,"ip":null,"port":null,"protocol":null,"network":"","outbound":"proxy"}])")},
      {"/mux", Json::parse(R"({"enable":false,"padding":false,"max-streams":8,"protocol":"h2mux"})")},
      {"/tls-tricks",
       Json::parse(R"({"enable-fragment":false,"fragment-size":"10-30","fragment-sleep":"2-8","mixed-sni-case":false,"enable-padding":false,"padding-size":"1-1500"})")},
      {"/warp",
       Json::parse(R"({"enable":false,"mode":"proxy_over_warp","wireguard-config":"","license-key":"","account-id":"","access-token":"","clean-ip":"auto","clean-port":0,"noise":"1-3","noise-size":"10-30","noise-delay":"10-30","noise-mode":"m6"})")},
  };
  // Looking up with at throws for a missing path, so a renamed or dropped key fails here instead
  // of comparing as null.
  for (const auto& c : cases) EXPECT_EQ(json.at(Json::json_pointer(c.pointer)), c.expected) << c.pointer;
  // With nothing stored the two sections are equal, so the table above spells out just the first.
  EXPECT_EQ(json["warp2"], json["warp"]);

  // This comparison relies on Json keeping the order of insertion; with sorted keys,
  // allow-connection-from-lan would come first. A key added to the record must be added to the
  // list below at its place.
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  const std::vector<std::string> order{
      "region", "block-ads", "execute-config-as-is", "log-level", "resolve-destination", "ipv6-mode",
      "remote-dns-address", "remote-dns-domain-strategy", "direct-dns-address", "direct-dns-domain-strategy",
      "mixed-port", "tproxy-port", "local-dns-port", "tun-implementation", "mtu", "strict-route",
      "connection-test-url", "url-test-interval", "enable-clash-api", "clash-api-port", "enable-tun",
      "enable-tun-service", "set-system-proxy", "bypass-lan", "allow-connection-from-lan", "enable-fake-dns",
      "enable-dns-routing", "independent-dns-cache", "rules", "mux", "tls-tricks", "warp", "warp2"};
  EXPECT_EQ(keys, order);
}

TEST_F(ConfigOptionsTest, TheCoreGetsCompactJson) {
  auto store = storeWith();
  ConfigOptions options(*store, deployment());
  const QString text = options.build().toJsonText();
  // The prefix has no blanks after colons or commas, which fixes the compact form as well as the
  // first three keys. The text for the log is indented by two spaces instead.
  EXPECT_TRUE(text.startsWith(QStringLiteral(R"({"region":"other","block-ads":false,"execute-config-as-is":false,)")))
      << text.toStdString();
  EXPECT_FALSE(text.contains(QLatin1Char('\n')));
  EXPECT_TRUE(options.build().toLogText().contains(QStringLiteral("\n  \"region\": \"other\"")));
}

// Each case stores one preference in a store of its own and reads one place of the resulting
// record, so the other fields keep their defaults. Unusable input must not raise an error or leave
// a gap: the default takes its place.
TEST_F(ConfigOptionsTest, StoredValuesReadThroughTheirFormsOrFallBack) {
  struct Case {
    const char* key;
    PreferenceValue stored;
    const char* pointer;
    Json expected;
  };
  // Whether an empty text is a value depends on the option: warp-noise keeps it, while
  // tls-fragment-size falls back to 10-30. A stream count of 0 gives 8, but 4 is kept; port 70000
  // is above 65535 and gives 12334. Service mode proxy turns the system proxy off, and an unknown
  // mode brings the default back, which turns it on. In the rules a null network reads as empty,
  // whereas an unknown network discards the stored list for the default rule.
  const Case cases[] = {
      {"tls-fragment-size", QStringLiteral("5"), "/tls-tricks/fragment-size", "5"},
      {"tls-fragment-size", QStringLiteral("1-2-3"), "/tls-tricks/fragment-size", "10-30"},
      {"tls-fragment-size", QString(), "/tls-tricks/fragment-size", "10-30"},  // TLS ranges are never empty
      {"warp-noise", QString(), "/warp/noise", ""},
      {"warp-noise-delay", QString(), "/warp2/noise-delay", ""},
      {"mux-max-streams", qint64(0), "/mux/max-streams", 8},
      {"mux-max-streams", qint64(4), "/mux/max-streams", 4},
      {"connection-test-url", QStringLiteral("http://192.168.1.20/generate_204"), "/connection-test-url",
       "http://connectivity.example.com/generate_204"},
      {"connection-test-url", QStringLiteral("https://check.example.org/204"), "/connection-test-url",
       "https://check.example.org/204"},
      {"remote-dns-address", QStringLiteral("  "), "/remote-dns-address", "udp://192.0.2.53"},
      {"service-mode", QStringLiteral("vpn"), "/enable-tun", true},
      {"service-mode", QStringLiteral("vpn"), "/set-system-proxy", false},
      {"service-mode", QStringLiteral("proxy"), "/set-system-proxy", false},
      {"service-mode", QStringLiteral("vpn-service"), "/enable-tun-service", true},
      {"service-mode", QStringLiteral("tun"), "/set-system-proxy", true},  // unknown text: the default
      {"region", QStringLiteral("cn"), "/region", "cn"},
      {"log-level", QStringLiteral("verbose"), "/log-level", "warn"},
      {"ipv6-mode", QStringLiteral("prefer_ipv6"), "/ipv6-mode", "prefer_ipv6"},
      {"direct-dns-domain-strategy", QStringLiteral("ipv4_only"), "/direct-dns-domain-strategy", "ipv4_only"},
      {"warp-detour-mode", QStringLiteral("warpOverProxy"), "/warp/mode", "warp_over_proxy"},
      {"url-test-interval", qint64(30), "/url-test-interval", 30},
      {"mixed-port", qint64(70000), "/mixed-port", 12334},
      {"mixed-port", QStringLiteral("2080"), "/mixed-port", 12334},  // mistyped
      {"warp-port", qint64(2408), "/warp2/clean-port", 2408},
      {"warp2s-license-key", QStringLiteral("k2"), "/warp2/license-key", "k2"},
      {"sing-box-rules", QStringLiteral(R"([{"domains":"example.com","network":"tcp","outbound":"bypass"}])"),
       "/rules",
       Json::parse(R"([{"rule-set-url":null,"domains":"example.com","ip":null,"port":null,"protocol":null,"network":"tcp","outbound":"bypass"}])")},
      {"sing-box-rules", QStringLiteral(R"([{"ip":"1.1.1.1","network":null}])"), "/rules/0/network", ""},
      {"sing-box-rules", QStringLiteral(R"([{"network":"sctp"}])"), "/rules/0/ip", nullptr},  // unknown: default
      {"sing-box-rules", QStringLiteral("[]"), "/rules", Json::array()},
  };
  for (const auto& c : cases) {
    // Names the failing case by key and pointer, since several cases share a key.
    SCOPED_TRACE(std::string(c.key) + " -> " + c.pointer);
    auto store = storeWith({{c.key, c.stored}});
    EXPECT_EQ(recordJson(*store).at(Json::json_pointer(c.pointer)), c.expected);
  }
}

// Four updates are sent and one is refused, so the record may change three times. The token must
// reach the core's JSON and the store, yet stay out of whatever is logged.
TEST_F(ConfigOptionsTest, UpdatesRebuildTheRecordAndKeepSecretsOutOfTheLog) {
  auto store = storeWith();
  ConfigOptions options(*store, deployment());
  int changes = 0;
  QObject::connect(&options.singboxConfigOptions(), &Observable::changed, [&] { ++changes; });

  test::runSync(options.mixedPort().update(2080));
  test::runSync(options.warpPort().update(0));  // not a port: refused
  test::runSync(options.warpAccessToken().update(QStringLiteral("tok-7f3a9")));
  // Fields not named here keep their defaults, which is why the stored text below has nulls and an
  // empty network.
  test::runSync(options.singboxRules().update({SingboxRule{.domains = QStringLiteral("example.com"),
                                                            .outbound = singbox::RuleOutbound::block}}));
  EXPECT_EQ(changes, 3);

  const SingboxConfigOption& record = options.singboxConfigOptions().value().value();
  EXPECT_EQ(record.mixedPort, 2080);
  EXPECT_EQ(record.warp.accessToken, QStringLiteral("tok-7f3a9"));
  // The access token belongs to the first section alone; the second has its own preferences.
  EXPECT_EQ(record.warp2.accessToken, QString());
  ASSERT_EQ(record.rules.size(), 1u);
  EXPECT_EQ(record.rules[0].outbound, singbox::RuleOutbound::block);
  EXPECT_EQ(store->get(QStringLiteral("sing-box-rules")),
            PreferenceValue(QStringLiteral(
                R"([{"rule-set-url":null,"domains":"example.com","ip":null,"port":null,"protocol":null,"network":"","outbound":"block"}])")));
  // A second ConfigOptions over the same store has no memory of the updates, so equality shows
  // that they can be read back from the store.
  EXPECT_EQ(ConfigOptions(*store, deployment()).build(), record);  // persisted

  // The log and the text made for it must not hold the token, but the JSON for the core must, or
  // the core could not use it.
  EXPECT_FALSE(log.contains(QStringLiteral("tok-7f3a9")));
  EXPECT_FALSE(record.toLogText().contains(QStringLiteral("tok-7f3a9")));
  EXPECT_TRUE(record.toJsonText().contains(QStringLiteral("tok-7f3a9")));
}

TEST(ConfigOptionRepository, GivesTheRecordOrAnUnexpectedFailure) {
  test::TempDir dir;
  test::LogCapture log;
  AppScope scope(ScopeSettings{QStringLiteral("prod"), QStringLiteral("prod")});
  // The overrides go in before anything is asked of the scope, so that whatever is built later
  // finds the temporary directory and the test settings.
  scope.override(std::make_shared<AppDirectoriesHolder>(dir.path()));
  scope.override(std::make_shared<DeploymentSettings>(deployment()));
  ConfigOptionRepositoryImpl repository(scope);

  // Asked before the store is opened, the repository has to return the error as a failure and not
  // let it escape as an exception.
  auto early = test::runSync(repository.getFullSingboxConfigOption());
  ASSERT_FALSE(early.ok());
  EXPECT_TRUE(early.error().toString().startsWith(
      QStringLiteral("ConfigOptionFailure.unexpected(error: preference store used before it was opened")));

  test::runSync(scope.get<AppDirectoriesHolder>().ready());
  test::runSync(scope.get<PreferenceStoreHandle>().ready());
  // The same repository object is asked again: the early failure must not stick once the store is
  // ready.
  auto ready = test::runSync(repository.getFullSingboxConfigOption());
  ASSERT_TRUE(ready.ok());
  EXPECT_EQ(ready.value(), scope.get<ConfigOptions>().build());
  EXPECT_EQ(ready.value().remoteDnsAddress, QStringLiteral("udp://192.0.2.53"));
}
