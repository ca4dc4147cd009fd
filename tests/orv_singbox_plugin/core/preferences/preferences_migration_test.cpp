/*
 * Runs the preference migration over stores filled with old keys and values, then checks what was
 * renamed, converted or dropped. The version number kept in the store itself decides whether a
 * step runs, so a second run and a store from a later version must both be left as they are. The
 * value conversions are static functions and are also checked directly, as a table.
 */
#include "orv_singbox_plugin/core/preferences/preferences_migration.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct MigrationTest : ::testing::Test {
  test::TempDir dir;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("p.json")));
  test::LogCapture log;
  // Waits until the write has finished and succeeded, so the migration starts from a complete
  // store.
  void put(const char* key, PreferenceValue v) { ASSERT_TRUE(test::runSync(store->set(QString::fromLatin1(key), v))); }
  // A missing key gives an empty optional. EXPECT_FALSE on the result therefore means that the key
  // is absent, not that its value is false.
  std::optional<PreferenceValue> at(const char* key) { return store->get(QString::fromLatin1(key)); }
};

}  // namespace

TEST_F(MigrationTest, VersionZeroStoreIsRewrittenOnceAndThenLeftAlone) {
  // No "preferences_version" is written, and a store without one counts as version 0.
  put("service-mode", QStringLiteral("tun"));
  put("localDns-port", qint64(6450));
  put("ipv6-mode", QStringLiteral("enable"));
  put("remote-domain-dns-strategy", QStringLiteral("auto"));
  put("direct-domain-dns-strategy", QStringLiteral("preferIpv4"));
  put("enable-tun", true);
  put("cron_profiles_update", qint64(3));

  // The migration object is a temporary that lives until the end of the full expression, so it
  // outlasts the work runSync waits for.
  test::runSync(PreferencesMigration(*store).migrate());

  EXPECT_EQ(at("service-mode"), PreferenceValue(QStringLiteral("vpn")));
  EXPECT_EQ(at("local-dns-port"), PreferenceValue(qint64(6450)));
  // A rename has to remove the old key as well as write the new one.
  EXPECT_FALSE(at("localDns-port"));
  EXPECT_EQ(at("ipv6-mode"), PreferenceValue(QStringLiteral("prefer_ipv4")));
  // "auto" turns into an empty text that is really stored, which differs from a missing key.
  EXPECT_EQ(at("remote-dns-domain-strategy"), PreferenceValue(QString()));
  EXPECT_FALSE(at("remote-domain-dns-strategy"));
  EXPECT_EQ(at("direct-dns-domain-strategy"), PreferenceValue(QStringLiteral("prefer_ipv4")));
  // These two keys have no successor and are simply dropped.
  EXPECT_FALSE(at("enable-tun"));
  EXPECT_FALSE(at("cron_profiles_update"));
  EXPECT_EQ(at("preferences_version"), PreferenceValue(qint64(1)));
  for (const char* line : {"[PreferencesMigration] migrating from v[0] to v[1]", "[PreferencesMigration] step [0](v1)",
                           "changing service-mode from [tun] to [vpn]",
                           "changing [remote-domain-dns-strategy] = [auto] to [remote-dns-domain-strategy] = []",
                           "changing [localDns-port] to [local-dns-port]", "migration took ["}) {
    EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line;
  }

  // The second run finds version 1 and returns early; the unchanged key list and the log line
  // below show it.
  QStringList before = store->keys();
  test::runSync(PreferencesMigration(*store).migrate());
  EXPECT_EQ(store->keys(), before);
  EXPECT_TRUE(log.contains(QStringLiteral("already using the latest version (v1)")));
}

TEST(PreferencesVersion1Migration, ValueTables) {
  using M = PreferencesVersion1Migration;
  // The function pointer lets one table cover all three conversions. Values already in the new
  // form map to themselves, and unknown ones fall back to "system-proxy", "ipv4_only" or an empty
  // text.
  struct Case { QString (*map)(const QString&); const char* from; const char* to; };
  for (auto c : std::initializer_list<Case>{
           {M::serviceMode, "proxy", "proxy"}, {M::serviceMode, "vpn", "vpn"},
           {M::serviceMode, "systemProxy", "system-proxy"}, {M::serviceMode, "tun", "vpn"},
           {M::serviceMode, "other", "system-proxy"},
           {M::ipv6Mode, "ipv6_only", "ipv6_only"}, {M::ipv6Mode, "disable", "ipv4_only"},
           {M::ipv6Mode, "enable", "prefer_ipv4"}, {M::ipv6Mode, "prefer", "prefer_ipv6"},
           {M::ipv6Mode, "only", "ipv6_only"}, {M::ipv6Mode, "???", "ipv4_only"},
           {M::domainStrategy, "prefer_ipv4", "prefer_ipv4"}, {M::domainStrategy, "auto", ""},
           {M::domainStrategy, "preferIpv6", "prefer_ipv6"}, {M::domainStrategy, "ipv4Only", "ipv4_only"},
           {M::domainStrategy, "ipv6Only", "ipv6_only"}, {M::domainStrategy, "x", ""}}) {
    EXPECT_EQ(c.map(QString::fromLatin1(c.from)), QString::fromLatin1(c.to)) << c.from;
  }
}

TEST_F(MigrationTest, AStoreFromTheFutureRunsNoStep) {
  put("preferences_version", qint64(2));
  // The first step would turn "tun" into "vpn", so finding "tun" afterwards proves that it did not
  // run. The higher version number is kept too.
  put("service-mode", QStringLiteral("tun"));
  test::runSync(PreferencesMigration(*store).migrate());
  EXPECT_EQ(at("service-mode"), PreferenceValue(QStringLiteral("tun")));
  EXPECT_EQ(at("preferences_version"), PreferenceValue(qint64(2)));
}
