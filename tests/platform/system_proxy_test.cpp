// The desktop proxy settings (GNOME's, on a private keyfile backend under a
// temporary config home) and the crash-safe record around them.

#include "platform/system_proxy/system_proxy.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

using namespace quorvel::sysproxy;

namespace {

// Before GIO is first used: its settings go to a keyfile in a folder of this
// test process only, never to the user's.
const std::filesystem::path& home() {
  // The static runs this once per process, and the variables are set before any caller gets the
  // path. Call home() before the first gnomeProxy() or kdeProxy().
  static const std::filesystem::path dir = [] {
    // mkdtemp writes the final name into its argument, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/quorvel-sysproxy-XXXXXX";
    const std::filesystem::path made = ::mkdtemp(pattern);
    ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    ::setenv("XDG_CONFIG_HOME", made.c_str(), 1);
    return made;
  }();
  return dir;
}

// Collects log output for the tests, each line prefixed with "W " for a warning or "I " otherwise.
// The function from log() keeps a pointer to this object, so the object must stay in place and
// outlive every guard that logs through it.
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

// Gives each test default settings and no record. Initialising the record member calls home(), so
// the private backend is chosen before SetUp asks for the desktop.
struct SystemProxy : ::testing::Test {
  std::filesystem::path record = home() / "system-proxy.json";
  Lines log;

  void SetUp() override {
    // The folder is shared by the whole process; a record from a previous test would be taken for
    // one left by a crash.
    std::filesystem::remove(record);
    std::unique_ptr<DesktopProxy> desktop = gnomeProxy();
    ASSERT_NE(desktop, nullptr) << "the org.gnome.system.proxy schema (gsettings-desktop-schemas) is missing";
    ASSERT_TRUE(desktop->restore(nullptr));  // every test starts from the defaults
  }
  // Settings that a wrong restore would visibly alter: the mode is neither "none" nor "manual",
  // the http and https ports differ (3128 and 3129), and socks is empty.
  static Json earlier() {
    return Json{{"mode", "auto"},
                {"ignore-hosts", {"corp.local", "10.1.0.0/16"}},
                {"http", {{"host", "proxy.corp.example"}, {"port", 3128}}},
                {"https", {{"host", "proxy.corp.example"}, {"port", 3129}}},
                {"socks", {{"host", ""}, {"port", 0}}}};
  }
  // Each guard owns a desktop object of its own, but all of them act on the same stored settings.
  ProxyGuard guard() { return ProxyGuard(record, log.log(), gnomeProxy()); }
  // Needs a readable desktop: the snapshot is dereferenced unchecked.
  Json now() { return *gnomeProxy()->snapshot(); }
  Json readRecord() {
    std::ifstream in(record);
    // Without exceptions, a missing or broken record gives a discarded value that equals none of
    // the expected ones.
    return Json::parse(in, nullptr, false);
  }
};

// GNOME's settings with faults: a restore that fails, or one (or a change)
// that reports success and writes nothing (a desktop that does not keep it).
struct FaultyDesktop : DesktopProxy {
  enum class Fault { none, restoreFails, restoreIsLost, changeIsLost };
  explicit FaultyDesktop(Fault f) : fault(f), real(gnomeProxy()) {}
  // A desktop that loses changes is remembered by name for the whole process:
  // its own name keeps the other cases of this process unaffected.
  std::string name() const override { return fault == Fault::changeIsLost ? "gnome-unkept" : real->name(); }
  // Reads are passed through even when a write was dropped, so a caller can find out that a
  // reported success changed nothing.
  std::optional<Json> snapshot() override { return real->snapshot(); }
  bool pointAt(std::uint16_t port) override {
    // Counts attempts, including those that are then lost.
    ++changes;
    return fault == Fault::changeIsLost || real->pointAt(port);
  }
  bool restore(const Json& snap) override {
    if (fault == Fault::restoreFails) return false;
    // For a lost restore the left side is already true, so the real desktop is not called.
    return fault == Fault::restoreIsLost || real->restore(snap);
  }
  std::optional<std::uint16_t> quorvelPort(const Json& snap) const override { return real->quorvelPort(snap); }
  Fault fault;
  std::unique_ptr<DesktopProxy> real;
  int changes = 0;
};

}  // namespace

TEST_F(SystemProxy, StartPointsAtTheMixedPortAndStopPutsBackExactlyTheEarlierValues) {
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  // Shows that restore and snapshot round-trip exactly, which the comparison after stop() relies
  // on.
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
    // Leaving the scope destroys the guard without stop(). The mode is still "manual" afterwards,
    // so destruction alone must not restore anything.
    ASSERT_TRUE(crashed.start(23456));  // and never stopped
  }
  EXPECT_EQ(now()["mode"], "manual");
  std::unique_ptr<DesktopProxy> desktop = gnomeProxy();
  // The desktop is only borrowed here, and no guard is needed to restore.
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
  // Here no record tells what came before. Saving the current values would make stop() leave the
  // desktop pointing at port 34567, with nobody listening.
  ProxyGuard third = guard();
  ASSERT_TRUE(third.start(34567));
  third.stop();
  EXPECT_EQ(now()["mode"], "none");
}

TEST_F(SystemProxy, ACorruptRecordIsRemovedAndOnlyQuorvelsOwnSettingsAreReset) {
  // The user's own settings stay.
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  // The temporary stream closes at the end of the statement, so the cut-off text is on disk before
  // it is read.
  std::ofstream(record) << "{\"desktop\": \"gno";
  std::unique_ptr<DesktopProxy> desktop = gnomeProxy();
  ProxyGuard::restoreLeftover(record, log.log(), desktop.get());
  EXPECT_EQ(now(), earlier());
  EXPECT_FALSE(std::filesystem::exists(record));
  // The prefix checks that this was logged as a warning.
  EXPECT_TRUE(log.contains("W system proxy: the record"));

  // Settings pointing at a Quorvel (any loopback address and port, with its
  // bypass list) would point at a closed port: no proxy.
  ASSERT_TRUE(gnomeProxy()->pointAt(40404));
  std::ofstream(record) << "not json";
  ProxyGuard::restoreLeftover(record, log.log(), desktop.get());
  EXPECT_EQ(now()["mode"], "none");
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_TRUE(log.contains("are reset to no proxy"));
}

TEST_F(SystemProxy, TheRecordIsKeptUntilTheEarlierSettingsAreReadBack) {
  // The first fault returns false; the second returns true and changes nothing. Both must end
  // alike, so the return value of restore is not enough: the settings have to be read back before
  // the record may go.
  for (const auto fault : {FaultyDesktop::Fault::restoreFails, FaultyDesktop::Fault::restoreIsLost}) {
    SCOPED_TRACE(int(fault));
    ASSERT_TRUE(gnomeProxy()->restore(earlier()));
    ProxyGuard faulty(record, log.log(), std::make_unique<FaultyDesktop>(fault));
    // Both faults let pointAt through, so the start succeeds and only the way back fails.
    ASSERT_TRUE(faulty.start(12334));
    faulty.stop();
    ASSERT_TRUE(std::filesystem::exists(record)) << "the only copy of the earlier settings";
    // The saved snapshot sits under "previous", unchanged by the failed attempt.
    EXPECT_EQ(readRecord()["previous"], earlier());
    EXPECT_TRUE(log.contains("could not restore the earlier gnome settings"));
    // The same at the next start; then a start whose restore works.
    FaultyDesktop stillFaulty(fault);
    ProxyGuard::restoreLeftover(record, log.log(), &stillFaulty);
    ASSERT_TRUE(std::filesystem::exists(record));
    std::unique_ptr<DesktopProxy> working = gnomeProxy();
    ProxyGuard::restoreLeftover(record, log.log(), working.get());
    EXPECT_EQ(now(), earlier());
    EXPECT_FALSE(std::filesystem::exists(record));
  }
}

TEST_F(SystemProxy, ARecordThatCannotBeUsedHereStaysForALaterStart) {
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  {
    ProxyGuard crashed = guard();
    ASSERT_TRUE(crashed.start(12334));
  }
  // Kept to show that none of the attempts below rewrites the record.
  const Json left = readRecord();
  // No desktop found in this run, or another desktop than the record's.
  ProxyGuard::restoreLeftover(record, log.log(), nullptr);
  // This fault gives the desktop the name "gnome-unkept", while the record was made under GNOME's
  // own name.
  FaultyDesktop another(FaultyDesktop::Fault::changeIsLost);  // named apart from GNOME
  ProxyGuard::restoreLeftover(record, log.log(), &another);
  ProxyGuard none(record, log.log(), nullptr);
  // Without a desktop the start fails, and the stop() after it must not delete a record that this
  // guard did not write.
  EXPECT_FALSE(none.start(12334));
  none.stop();
  ASSERT_TRUE(std::filesystem::exists(record));
  EXPECT_EQ(readRecord(), left);
  int lines = 0;
  // The comparison adds 1 for each matching line and 0 for others.
  for (const auto& line : log.lines) lines += line.find("cannot be restored here") != std::string::npos;
  EXPECT_LE(lines, 1) << "logged once per run";

  std::unique_ptr<DesktopProxy> desktop = gnomeProxy();
  ProxyGuard::restoreLeftover(record, log.log(), desktop.get());
  EXPECT_EQ(now(), earlier());
  EXPECT_FALSE(std::filesystem::exists(record));
}

TEST_F(SystemProxy, SettingsTheUserChangedMeanwhileAreKept) {
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  ProxyGuard running = guard();
  ASSERT_TRUE(running.start(12334));
  Json chosen = now();
  // Only the mode differs from what the guard set; hosts and ports still point at 12334. That one
  // difference is enough for stop() to leave the settings alone and drop the record.
  chosen["mode"] = "none";
  ASSERT_TRUE(gnomeProxy()->restore(chosen));
  running.stop();
  EXPECT_EQ(now()["mode"], "none");
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_TRUE(log.contains("were changed since Quorvel set them"));

  // The same for a record a crash left: the settings fixed by hand stay.
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  {
    ProxyGuard crashed = guard();
    ASSERT_TRUE(crashed.start(12334));
  }
  // A snapshot may hold the mode alone.
  ASSERT_TRUE(gnomeProxy()->restore(Json{{"mode", "none"}}));
  std::unique_ptr<DesktopProxy> desktop = gnomeProxy();
  ProxyGuard::restoreLeftover(record, log.log(), desktop.get());
  EXPECT_EQ(now()["mode"], "none");
  EXPECT_FALSE(std::filesystem::exists(record));
}

// A starts on the user's settings, and B on those that A has set. If B stops first, its stop leads
// back to A's port 12334, and A's stop to the user's settings. If A stops first, putting back what
// B found would point at 12334, which is closed by then, yet the end must still be the user's
// settings.
TEST_F(SystemProxy, TwoInstancesWithTheirOwnFoldersAndPortsEndWithTheUsersSettings) {
  const std::filesystem::path recordB = home() / "b" / "system-proxy.json";
  std::filesystem::create_directories(recordB.parent_path());
  // Either instance may stop first.
  for (const bool firstStopsFirst : {true, false}) {
    SCOPED_TRACE(firstStopsFirst ? "A stops first" : "B stops first");
    // SetUp clears only the first record, and this one would otherwise carry over between the two
    // rounds.
    std::filesystem::remove(recordB);
    ASSERT_TRUE(gnomeProxy()->restore(earlier()));
    ProxyGuard a(record, log.log(), gnomeProxy());
    ProxyGuard b(recordB, log.log(), gnomeProxy());
    ASSERT_TRUE(a.start(12334));
    ASSERT_TRUE(b.start(22334));
    // The later start wins while both run.
    EXPECT_EQ(now()["http"]["port"], 22334);
    if (firstStopsFirst) {
      a.stop();
      b.stop();
    } else {
      b.stop();
      EXPECT_EQ(now()["http"]["port"], 12334) << "back to the instance still running";
      a.stop();
    }
    EXPECT_EQ(now(), earlier());
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_FALSE(std::filesystem::exists(recordB));
  }
}

TEST_F(SystemProxy, ADesktopThatDoesNotKeepAChangeGetsNoFurtherWrites) {
  ASSERT_TRUE(gnomeProxy()->restore(earlier()));
  auto owned = std::make_unique<FaultyDesktop>(FaultyDesktop::Fault::changeIsLost);
  // The guard takes over the object below; this pointer stays valid only while that guard lives,
  // which is until the end of the test.
  FaultyDesktop* lost = owned.get();
  ProxyGuard first(record, log.log(), std::move(owned));
  // pointAt claims success, but the settings read back unchanged, so the start must count as
  // failed. Nothing was changed, so no record may remain.
  EXPECT_FALSE(first.start(12334));
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_TRUE(log.contains("could not be changed"));
  first.stop();
  EXPECT_EQ(now(), earlier());

  auto again = std::make_unique<FaultyDesktop>(FaultyDesktop::Fault::changeIsLost);
  FaultyDesktop* next = again.get();
  ProxyGuard second(record, log.log(), std::move(again));
  EXPECT_FALSE(second.start(12334));
  // The second guard has a new desktop object with the same name. Its count of 0 shows that the
  // failure is remembered outside both objects and that the start gives up before writing.
  EXPECT_EQ(lost->changes, 1);
  EXPECT_EQ(next->changes, 0);
}

// A plain TEST without the fixture, whose SetUp would already have used the keyfile backend.
TEST(SystemProxyDesktop, DconfWithoutASessionBusIsNoDesktop) {
  // A fresh process: GIO chooses its settings backend once.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child reports through its exit code: 0 when gnomeProxy() gave null. Both variables that
  // lead to a session bus are unset first, and _Exit skips exit handlers and static destructors.
  EXPECT_EXIT(
      {
        ::setenv("GSETTINGS_BACKEND", "dconf", 1);
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::unsetenv("XDG_RUNTIME_DIR");
        std::_Exit(gnomeProxy() == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(SystemProxyLoopback, LoopbackHostsAreRecognised) {
  for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "::1", "[::1]"}) EXPECT_TRUE(isLoopbackHost(host)) << host;
  // Near misses: too few or too many parts, a part above 255, an empty part, a trailing letter.
  // "1270.0.0.1" would pass a mere comparison with the prefix "127".
  for (const char* host : {"", "127.0.0", "127.0.0.256", "127.0.0.1.5", "1270.0.0.1", "10.0.0.1", "127.0.0.1x",
                           "proxy.corp.example", "127..0.1"}) {
    EXPECT_FALSE(isLoopbackHost(host)) << host;
  }
}

TEST_F(SystemProxy, WithoutADesktopSettingTheCoreStaysALocalProxy) {
  ProxyGuard none(record, log.log(), nullptr);
  // A failed start is reported, but it neither throws nor leaves a record behind.
  EXPECT_FALSE(none.start(45678));
  EXPECT_FALSE(std::filesystem::exists(record));
  EXPECT_TRUE(log.contains("no desktop proxy setting that can be changed was found"));
}

TEST(KdeSystemProxy, KioslavercPointsAtTheMixedPortAndComesBackAsItWas) {
  home();  // kioslaverc goes to the private config home too
  std::unique_ptr<DesktopProxy> kde = kdeProxy();
  if (!kde) GTEST_SKIP() << "kwriteconfig5/6 not installed (libkf5config-bin)";
  const std::filesystem::path rc = home() / "kioslaverc";
  std::filesystem::remove(rc);
  // The entries are plain strings here, the type included, and empty ones must come back as empty.
  const Json earlier = {{"ProxyType", "2"}, {"httpProxy", ""}, {"httpsProxy", ""}, {"socksProxy", ""},
                        {"NoProxyFor", ""}};
  ASSERT_TRUE(kde->restore(earlier));
  const std::filesystem::path record = home() / "kde-record.json";
  Lines log;
  // The guard gets a second desktop object; kde stays with the test to read the file
  // independently.
  ProxyGuard guard(record, log.log(), kdeProxy());
  ASSERT_TRUE(guard.start(12345));
  const Json pointed = *kde->snapshot();
  EXPECT_EQ(pointed["ProxyType"], "1");
  // Address and port are separated by a space, not a colon.
  EXPECT_EQ(pointed["httpProxy"], "http://127.0.0.1 12345");
  EXPECT_EQ(pointed["socksProxy"], "socks://127.0.0.1 12345");
  // The private range must be among the exceptions, so that local network addresses bypass the
  // proxy.
  EXPECT_NE(pointed["NoProxyFor"].get<std::string>().find("192.168.0.0/16"), std::string::npos);
  guard.stop();
  EXPECT_EQ(*kde->snapshot(), earlier);
  EXPECT_FALSE(std::filesystem::exists(record));
}
