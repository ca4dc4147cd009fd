// The desktop proxy settings (GNOME's, on a private keyfile backend under a
// temporary config home) and the crash-safe record around them.

#include "platform/system_proxy/system_proxy.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

using namespace quorvel::sysproxy;

namespace {

// Before GIO is first used: its settings go to a keyfile in a folder of this
// test process only, never to the user's.
const std::filesystem::path& home() {
  static const std::filesystem::path dir = [] {
    char pattern[] = "/tmp/quorvel-sysproxy-XXXXXX";
    const std::filesystem::path made = ::mkdtemp(pattern);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", made.c_str(), 1);
    return made;
  }();
  return dir;
}

struct Lines {
  std::vector<std::string> lines;
  Log log() {
    return [this](bool warning, const std::string& text) { lines.push_back((warning ? "W " : "I ") + text); };
  }
  bool contains(const std::string& part) const {
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

struct SystemProxy : ::testing::Test {
  std::filesystem::path record = home() / "system-proxy.json";
  Lines log;

  void SetUp() override {
    std::filesystem::remove(record);
    std::unique_ptr<DesktopProxy> desktop = gnomeProxy();
    ASSERT_NE(desktop, nullptr) << "the org.gnome.system.proxy schema (gsettings-desktop-schemas) is missing";
    ASSERT_TRUE(desktop->restore(nullptr));  // every test starts from the defaults
  }
  static Json earlier() {
    return Json{{"mode", "auto"},
                {"ignore-hosts", {"corp.local", "10.1.0.0/16"}},
                {"http", {{"host", "proxy.corp.example"}, {"port", 3128}}},
                {"https", {{"host", "proxy.corp.example"}, {"port", 3129}}},
                {"socks", {{"host", ""}, {"port", 0}}}};
  }
  ProxyGuard guard() { return ProxyGuard(record, log.log(), gnomeProxy()); }
  Json now() { return *gnomeProxy()->snapshot(); }
};

}  // namespace

TEST_F(SystemProxy, StartPointsAtTheMixedPortAndStopPutsBackExactlyTheEarlierValues) {
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  ASSERT_EQ(now(), earlier());
  ProxyGuard running = guard();
  ASSERT_TRUE(running.start(12345));
  const Json pointed = now();
  EXPECT_EQ(pointed["mode"], "manual");
  for (const char* protocol : {"http", "https", "socks"}) {
    EXPECT_EQ(pointed[protocol], (Json{{"host", "127.0.0.1"}, {"port", 12345}})) << protocol;
  }
  EXPECT_EQ(pointed["ignore-hosts"], Json(bypassedHosts()));
  ASSERT_TRUE(std::filesystem::exists(record));
  struct stat info {};
  ASSERT_EQ(::stat(record.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  running.stop();
  EXPECT_EQ(now(), earlier());
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(SystemProxy, ARecordLeftByACrashIsRestoredAtTheNextStart) {
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  {
    ProxyGuard crashed = guard();
    ASSERT_TRUE(crashed.start(23456));  // and never stopped
  }
  EXPECT_EQ(now()["mode"], "manual");
  std::unique_ptr<DesktopProxy> desktop = gnomeProxy();
  ProxyGuard::restoreLeftover(record, log.log(), desktop.get());
  EXPECT_EQ(now(), earlier());
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_TRUE(log.contains("restored the gnome proxy settings"));
}

TEST_F(SystemProxy, OwnSettingsAreNeverTakenForTheEarlierOnes) {
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  ProxyGuard first = guard();
  ASSERT_TRUE(first.start(34567));
  // A second start (another instance, or a start without a stop) keeps the
  // record of the settings from before.
  ProxyGuard second = guard();
  ASSERT_TRUE(second.start(34567));
  second.stop();
  EXPECT_EQ(now(), earlier());

  // Settings that already are Quorvel's, without a record: stopping means no proxy.
  ASSERT_TRUE(gnomeProxy()->pointAt(34567));
  ProxyGuard third = guard();
  ASSERT_TRUE(third.start(34567));
  third.stop();
  EXPECT_EQ(now()["mode"], "none");
}

TEST_F(SystemProxy, ACorruptRecordIsRemovedAndTheSettingsLeftAlone) {
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  std::ofstream(record) << "{\"desktop\": \"gno";
  std::unique_ptr<DesktopProxy> desktop = gnomeProxy();
  ProxyGuard::restoreLeftover(record, log.log(), desktop.get());
  EXPECT_EQ(now(), earlier());
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_TRUE(log.contains("W system proxy: the record"));
}

TEST_F(SystemProxy, WithoutADesktopSettingTheCoreStaysALocalProxy) {
  ProxyGuard none(record, log.log(), nullptr);
  EXPECT_FALSE(none.start(45678));
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_TRUE(log.contains("no desktop proxy setting found"));
}

TEST(KdeSystemProxy, KioslavercPointsAtTheMixedPortAndComesBackAsItWas) {
  home();  // kioslaverc goes to the private config home too
  std::unique_ptr<DesktopProxy> kde = kdeProxy();
  if (!kde) GTEST_SKIP() << "kwriteconfig5/6 not installed (libkf5config-bin)";
  const std::filesystem::path rc = home() / "kioslaverc";
  std::filesystem::remove(rc);
  const Json earlier = {{"ProxyType", "2"}, {"httpProxy", ""}, {"httpsProxy", ""}, {"socksProxy", ""},
                        {"NoProxyFor", ""}};
  ASSERT_TRUE(kde->restore(earlier));
  const std::filesystem::path record = home() / "kde-record.json";
  Lines log;
  ProxyGuard guard(record, log.log(), kdeProxy());
  ASSERT_TRUE(guard.start(12345));
  const Json pointed = *kde->snapshot();
  EXPECT_EQ(pointed["ProxyType"], "1");
  EXPECT_EQ(pointed["httpProxy"], "http://127.0.0.1 12345");
  EXPECT_EQ(pointed["socksProxy"], "socks://127.0.0.1 12345");
  EXPECT_NE(pointed["NoProxyFor"].get<std::string>().find("192.168.0.0/16"), std::string::npos);
  guard.stop();
  EXPECT_EQ(*kde->snapshot(), earlier);
  EXPECT_FALSE(std::filesystem::exists(record));
}
