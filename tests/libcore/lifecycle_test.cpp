/*
 * Drives the core through its entry points and checks two results of each call: the returned text,
 * empty on success, and the status events posted to the host. Most tests set options, write a
 * configuration, start the core and compare the whole event sequence, which accumulates until
 * host().clear(). The system proxy tests put a FakeKdeSession into the process environment before
 * the start, so that the core runs its scripts instead of real desktop tools. The last test looks
 * at the library's exported symbols without starting anything.
 */
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <set>
#include <sstream>
#include <thread>

#include <asio.hpp>

#include "core_fixture.h"
#include "fake_kde_session.h"

namespace libcore_test {
namespace {

using Lifecycle = CoreFixture;

TEST_F(Lifecycle, StartAndStopReportTheirStates) {
  ASSERT_EQ(coreStart(writeConfig(twoSessionDocument())), "");
  EXPECT_EQ(waitForStatusEvents(2), (std::vector<Json>{status("Starting"), status("Started")}));

  ASSERT_EQ(coreStop(), "");
  // The count includes the two events of the start, because nothing cleared the list in between.
  EXPECT_EQ(waitForStatusEvents(4), (std::vector<Json>{status("Starting"), status("Started"),
                                                       status("Stopping"), status("Stopped")}));
}

TEST_F(Lifecycle, TakenMixedPortStopsWithStartServiceAlert) {
  asio::io_context io;
  // This constructor opens, binds and listens at once, so the port is taken before the core tries
  // it and stays taken until the test ends.
  asio::ip::tcp::acceptor taken(io, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), mixedPort));

  const std::string error = coreStart(writeConfig(twoSessionDocument()));

  EXPECT_EQ(error, "inbound mixed[mixed-in]: listen 127.0.0.1:" + std::to_string(mixedPort) +
                       ": Address already in use");
  // The alert carries the same text that the start returned, so both ways of learning about the
  // failure have to agree.
  EXPECT_EQ(waitForStatusEvents(2),
            (std::vector<Json>{status("Starting"),
                               Json{{"status", "Stopped"}, {"alert", "StartService"}, {"message", error}}}));
  // The failed start leaves the core stopped: a later start on a free port works.
  ASSERT_EQ(coreOptions(options({{"mixed-port", freePort()}})), "");
  // The acceptor above still holds the first port, hence the change of options before this start.
  EXPECT_EQ(coreStart(writeConfig(twoSessionDocument())), "");
}

// One unusable configuration file. For a missing file, expected holds only the start of the
// message, because the path is known only while the test runs.
struct BadConfigCase {
  const char* name;
  const char* text;  // nullptr: no file at all
  const char* expected;
};

class UnusableConfig : public CoreFixture, public testing::WithParamInterface<BadConfigCase> {};

TEST_P(UnusableConfig, StopsWithEmptyConfigurationAlert) {
  const auto path = dir / "config.json";
  // An empty text still creates a file, which keeps "Empty" apart from "Missing"; only nullptr
  // skips the write.
  if (GetParam().text) writeFile(path, GetParam().text);
  std::string expected = GetParam().expected;
  if (!GetParam().text) expected += path.string() + ": No such file or directory";

  EXPECT_EQ(coreStart(path.string()), expected);
  EXPECT_EQ(waitForStatusEvents(2),
            (std::vector<Json>{status("Starting"), Json{{"status", "Stopped"},
                                                        {"alert", "EmptyConfiguration"},
                                                        {"message", expected}}}));
}

// The last argument turns each case's name into the suffix of the test name, where GoogleTest
// accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Files, UnusableConfig,
    testing::Values(BadConfigCase{"Missing", nullptr, "cannot read "},
                    BadConfigCase{"Empty", "", "configuration is empty"},
                    BadConfigCase{"Invalid", R"({"outbounds":[{"type":"direct"}]})",
                                  "outbounds[0].tag: missing"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Lifecycle, CallsOutOfOrderAreHarmless) {
  const auto config = writeConfig(twoSessionDocument());
  // Stopping a stopped core succeeds and still posts one Stopped event.
  EXPECT_EQ(coreStop(), "");
  EXPECT_EQ(waitForStatusEvents(1), std::vector<Json>{status("Stopped")});
  host().clear();
  EXPECT_EQ(coreUrlTest("select"), "url test: the service is not running");
  EXPECT_EQ(callText(::startCommandClient(7, kGroupsPort)), "unsupported command 7");
  EXPECT_EQ(callText(::stopCommandClient(7)), "unsupported command 7");
  EXPECT_EQ(callText(::stopCommandClient(LIBCORE_COMMAND_GROUPS)), "");

  EXPECT_EQ(coreRestart(config), "");  // from stopped: a plain start
  EXPECT_EQ(coreStart(config), "start: the service is already running");
  EXPECT_EQ(coreRestart(config), "");
  // Six events: two from the first restart, which had nothing to stop, and four from the second.
  // The refused start between them adds none.
  EXPECT_EQ(waitForStatusEvents(6),
            (std::vector<Json>{status("Starting"), status("Started"), status("Stopping"),
                               status("Stopped"), status("Starting"), status("Started")}));
}

TEST_F(Lifecycle, ConcurrentCallsLeaveAConsistentCore) {
  const auto config = writeConfig(twoSessionDocument());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it while the threads run; the rest
    // can be captured by reference since all threads are joined before the test leaves this scope.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        // The offset t makes the threads begin with different calls: thread 0 with a start, thread
        // 3 with a URL test. In ten rounds each thread makes every call twice. Results are
        // ignored, as they depend on the interleaving; parse targets are named per thread so that
        // no two threads write the same file.
        switch ((t + i) % 5) {
          case 0: coreStart(config); break;
          case 1: coreStop(); break;
          case 2: coreRestart(config); break;
          case 3: coreUrlTest("auto"); break;
          default: coreParse((dir / ("p" + std::to_string(t) + ".json")).string(), config); break;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  // Brings the core to a known state whichever call came last. Since a stop also posts Stopped
  // when nothing was running, the final event is the same either way.
  EXPECT_EQ(coreStop(), "");
  EXPECT_EQ(statusEvents().back(), status("Stopped"));
  EXPECT_EQ(coreStart(config), "");
}

TEST_F(Lifecycle, WritesItsLogIntoTheWorkingDirectory) {
  ASSERT_EQ(coreStart(writeConfig(twoSessionDocument())), "");
  ASSERT_EQ(coreStop(), "");
  // Read after the stop, so that the closing "stopped" line can be in it.
  const std::string log = readFile(dir / "box.log");
  EXPECT_NE(log.find("inbound mixed[mixed-in]: listening on 127.0.0.1:" + std::to_string(mixedPort)),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("inbound tun[tun-in]: not served"), std::string::npos) << log;
  EXPECT_NE(log.find("INFO stopped"), std::string::npos) << log;
}

// TUN as a Windows service is not this core's; TUN itself is served (and
// tested in network namespaces of the tests' own, never here: it would take
// this machine's routes).
TEST_F(Lifecycle, TunAsAServiceIsRefusedWithStartServiceAlert) {
  ASSERT_EQ(coreOptions(options({{"enable-tun-service", true}})), "");
  const std::string error = coreStart(writeConfig(twoSessionDocument()));
  EXPECT_EQ(error, "tun mode as a service is not supported on this platform");
  EXPECT_EQ(waitForStatusEvents(2),
            (std::vector<Json>{status("Starting"),
                               Json{{"status", "Stopped"}, {"alert", "StartService"}, {"message", error}}}));
  // Nothing was left listening: the proxy mode starts on the same port.
  ASSERT_EQ(coreOptions(options({{"enable-tun-service", false}})), "");
  EXPECT_EQ(coreStart(writeConfig(twoSessionDocument())), "");
}

TEST_F(Lifecycle, ParseAndOptionsThroughTheEntryPoints) {
  const auto source = writeConfig(twoSessionDocument(), "temp.json");
  const auto target = (dir / "configs" / "7.json").string();
  EXPECT_EQ(coreParse(target, source), "");
  // Compared as parsed JSON, so the formatting and key order of the written file do not matter.
  EXPECT_EQ(Json::parse(readFile(target)), twoSessionDocument());
  EXPECT_EQ(coreOptions(Json{{"mixed-port", "x"}}), "option mixed-port: expected integer, got string");
}

// The descriptors of this process without close-on-exec, as the script notes them.
std::set<std::string> inheritableNow() {
  std::set<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    const int fd = std::atoi(entry.path().filename().c_str());
    const int flags = ::fcntl(fd, F_GETFD);
    // Negative flags mean that the descriptor was closed after the folder was listed; such entries
    // are skipped.
    if (fd <= 2 || flags < 0 || (flags & FD_CLOEXEC)) continue;
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error) found.insert(std::to_string(fd) + " " + target.string());
  }
  return found;
}

TEST_F(Lifecycle, ASystemProxyThatFailsOnTheWayStopsTheEngineAndFreesThePort) {
  // In this mode the proxy address read back is not valid UTF-8, so the start fails at the system
  // proxy step.
  FakeKdeSession kde(dir, "bad-text");
  const std::string error = coreStart(writeConfig(twoSessionDocument()));
  EXPECT_NE(error.find("system proxy"), std::string::npos) << error;
  const auto events = waitForStatusEvents(2);
  EXPECT_EQ(events[1]["status"], "Stopped");
  EXPECT_EQ(events[1]["alert"], "StartService");
  {
    asio::io_context io;
    // Opened and bound step by step: the constructor that takes an endpoint would throw on a held
    // port and would also turn on address reuse. The enclosing block releases the port again
    // before the next start needs it.
    asio::ip::tcp::acceptor free(io);
    std::error_code bindError;
    free.open(asio::ip::tcp::v4());
    free.bind(asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), mixedPort), bindError);
    EXPECT_FALSE(bindError) << "the mixed port is still held: " << bindError.message();
  }
  kde.mode("");
  EXPECT_EQ(coreStart(writeConfig(twoSessionDocument())), "") << "not \"already running\"";
  // The script stores each value with a trailing newline.
  EXPECT_EQ(kde.value("ProxyType"), "1\n");
}

TEST_F(Lifecycle, ProgramsStartedMeanwhileInheritNoneOfTheCoresDescriptors) {
  // The desktop helper the core starts is such a program: at each write it
  // notes what it would have inherited (the listener at the start; a served
  // connection and its pipes at the stop).
  FakeKdeSession kde(dir, "");
  // The baseline holds what was inheritable before the core started, for example descriptors
  // handed down by the test runner. The HttpServer and Client sockets below are opened later, so
  // they too must be close-on-exec or they would count as leaks.
  const std::set<std::string> before = inheritableNow();
  ASSERT_EQ(coreStart(writeConfig(twoSessionDocument())), "");
  HttpServer web(200, "served");
  Client client(mixedPort);
  client.send("GET http://127.0.0.1:" + std::to_string(web.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(client.receiveUntil("served").find("200"), std::string::npos);
  Client idle(mixedPort);
  // Both clients are still connected here, so the writes that restore the proxy happen while the
  // core has connections open.
  ASSERT_EQ(coreStop(), "");
  EXPECT_EQ(kde.value("ProxyType"), "") << "restored (no proxy before)";
  std::set<std::string> leaked;
  for (const auto& line : kde.inherited()) {
    // Number and target are compared together, so a reused descriptor number with another target
    // still counts as new.
    if (!before.count(line)) leaked.insert(line);
  }
  EXPECT_EQ(leaked, std::set<std::string>{});
}

// Last of the fake desktop's cases: a desktop that did not keep a change gets
// no further writes for the rest of the process.
TEST_F(Lifecycle, ADesktopProxyThatCannotBeChangedLeavesALocalProxyAndSaysSo) {
  // GoogleTest runs the tests of a suite in the order of their definition unless shuffling is on;
  // that order is what keeps this case last.
  FakeKdeSession kde(dir, "fail-writes");
  ASSERT_EQ(coreStart(writeConfig(twoSessionDocument())), "");
  const auto events = waitForStatusEvents(2);
  EXPECT_EQ(events[0], status("Starting"));
  EXPECT_EQ(events[1]["status"], "Started");
  // Unlike the unreadable address above, failed writes do not fail the start: the state is
  // Started, with an alert whose message names the port.
  EXPECT_EQ(events[1]["alert"], "SystemProxy");
  EXPECT_NE(events[1]["message"].get<std::string>().find(std::to_string(mixedPort)), std::string::npos);
  // The mixed inbound still serves.
  HttpServer web(200, "through the mixed port");
  Client client(mixedPort);
  client.send("GET http://127.0.0.1:" + std::to_string(web.port()) + "/ HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_NE(client.receiveUntil("through the mixed port").find("200"), std::string::npos);
  ASSERT_EQ(coreStop(), "");
}

TEST(Exports, OnlyTheTenEntryPoints) {
  void* library = ::dlopen(LIBCORE_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << ::dlerror();
  for (const char* name : {"setupOnce", "setup", "parse", "changeConfigOptions", "start", "stop",
                           "restart", "startCommandClient", "stopCommandClient", "urlTest"}) {
    // Lookup by plain name works only for functions exported with C linkage; a C++ function would
    // be found under its mangled name.
    EXPECT_NE(::dlsym(library, name), nullptr) << name;
  }
  // The mangled form of libcore::CoreService::instance(), an internal function that must not be
  // visible. The string has to follow a rename of that function, or this check no longer tests
  // anything.
  EXPECT_EQ(::dlsym(library, "_ZN7libcore11CoreService8instanceEv"), nullptr);
  ::dlclose(library);
}

}  // namespace
}  // namespace libcore_test
