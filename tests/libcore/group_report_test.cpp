/*
 * Checks the group reports that the core posts to the host while a client is subscribed. The
 * fixture starts a core whose selector has one dead and one working node, with a local HTTP server
 * as the target of the delay tests. A test subscribes, lets reports arrive in the host's message
 * list, and compares them as JSON with the ones report() builds. The server's list of request
 * heads tells how many delay tests really reached it.
 */
#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include "core_fixture.h"

namespace libcore_test {
namespace {

// A selector over two direct nodes with the implicit "auto" group: "node-down"
// points at a closed port, "node-up" reaches the local 204 server.
class GroupReports : public CoreFixture {
 protected:
  // Options are set before the start, so that the first run already uses the local test URL and
  // sends loopback traffic through the selector. checker is a member and thus constructed before
  // SetUp runs, so its port is known here.
  void SetUp() override {
    CoreFixture::SetUp();
    Json document = twoSessionDocument();
    document["outbounds"][0]["outbounds"] = {"node-down", "node-up"};
    // The override replaces whatever destination is asked for, so each connection through this
    // node ends at the closed port, even one meant for the checker.
    document["outbounds"].push_back(Json{{"type", "direct"},
                                         {"tag", "node-down"},
                                         {"override_address", "127.0.0.1"},
                                         {"override_port", freePort()}});
    document["outbounds"].push_back(Json{{"type", "direct"}, {"tag", "node-up"}});
    const std::string testUrl = "http://127.0.0.1:" + std::to_string(checker.port()) + "/generate_204";
    // No LAN bypass here: loopback traffic goes through the selector.
    ASSERT_EQ(coreOptions(options({{"connection-test-url", testUrl}, {"bypass-lan", false}})), "");
    ASSERT_EQ(coreStart(writeConfig(document)), "");
  }

  static Json item(const char* tag, const char* type, int delay) {
    return Json{{"tag", tag}, {"type", type}, {"url-test-delay", delay}};
  }

  // The report of the fixture's groups; each group lists its selected member first.
  static Json report(const std::string& autoSelected, int downDelay, int upDelay) {
    // "auto" shows the delay of the member it selected. With ("node-up", 65535, 12) the selector
    // lists auto 12, node-down 65535, node-up 12, while auto lists node-up before node-down. The
    // selector's own order stays fixed because its selection is "auto" in both cases.
    const bool up = autoSelected == "node-up";
    const Json down = item("node-down", "Direct", downDelay);
    const Json upItem = item("node-up", "Direct", upDelay);
    return Json::array({
        Json{{"tag", "select"}, {"type", "Selector"}, {"selected", "auto"},
             {"items", Json::array({item("auto", "URLTest", up ? upDelay : downDelay), down, upItem})}},
        Json{{"tag", "auto"}, {"type", "URLTest"}, {"selected", autoSelected},
             {"items", up ? Json::array({upItem, down}) : Json::array({down, upItem})}},
    });
  }

  static std::vector<Json> groupMessages() {
    std::vector<Json> reports;
    for (const auto& text : host().messages(kGroupsPort)) reports.push_back(Json::parse(text));
    return reports;
  }

  // Waits until a posted report satisfies done; gives it.
  static Json waitForReport(const std::function<bool(const Json&)>& done) {
    // The predicate sees all messages collected so far, not just the newest, so a report that
    // arrived before the call counts too.
    const auto messages = host().waitFor(kGroupsPort, [&](const std::vector<std::string>& texts) {
      return std::any_of(texts.begin(), texts.end(),
                         [&](const std::string& text) { return done(Json::parse(text)); });
    });
    // Returns the earliest match. Without a match the result is a JSON null, which is why callers
    // assert is_array() before they index into it.
    for (const auto& text : messages) {
      if (const Json report = Json::parse(text); done(report)) return report;
    }
    return nullptr;
  }

  // A member rather than a local of SetUp, so it answers for the whole test and its request list
  // also spans a stop and a new start of the core.
  HttpServer checker{204, ""};
};

TEST_F(GroupReports, SubscriptionGetsTheCurrentGroupsAndThenEverySecond) {
  ASSERT_EQ(callText(::startCommandClient(LIBCORE_COMMAND_GROUPS, kGroupsPort)), "");
  // Nothing changes, yet the report keeps coming while subscribed.
  host().waitForCount(kGroupsPort, 3);
  // The list is read again after the wait, so it may hold more than three reports by now; every
  // one of them must show the untested state, with delays of 0.
  const auto reports = groupMessages();
  ASSERT_GE(reports.size(), 3u);
  for (const auto& posted : reports) EXPECT_EQ(posted, report("node-down", 0, 0));
}

TEST_F(GroupReports, UrlTestMeasuresMembersAndSwitchesAuto) {
  {
    // Before any test "auto" uses its first member, whose port is closed.
    Client client(mixedPort);
    // The port asked for is open, yet SOCKS reply 5 (connection refused) comes back, because
    // node-down redirects the connection to its closed port.
    EXPECT_EQ(socks5Connect(client, "127.0.0.1", checker.port()), 0x05);
  }
  ASSERT_EQ(callText(::startCommandClient(LIBCORE_COMMAND_GROUPS, kGroupsPort)), "");
  ASSERT_EQ(coreUrlTest("auto"), "");

  const Json latest = waitForReport([](const Json& posted) {
    // The size is checked first: indexing a const JSON array past its end is undefined behaviour.
    return posted.size() == 2 && posted[1]["selected"] == "node-up";
  });
  ASSERT_TRUE(latest.is_array());
  // The selected member leads its group, so item 0 is node-up. Its delay cannot be predicted; it
  // is checked for range and then fed into the expected report.
  const int upDelay = latest[1]["items"][0]["url-test-delay"];
  EXPECT_GT(upDelay, 0);
  EXPECT_LT(upDelay, 5000);
  // The member that cannot be reached reports the failure delay.
  EXPECT_EQ(latest, report("node-up", 65535, upDelay));
  // One request for two tested members: the attempt through node-down never got as far as this
  // server.
  ASSERT_EQ(checker.requestHeads().size(), 1u);
  // rfind with position 0 is a prefix test. It stops before the port, which differs from run to
  // run.
  EXPECT_EQ(checker.requestHeads()[0].rfind("GET /generate_204 HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u);

  // Traffic through the selector now goes to the measured node.
  Client client(mixedPort);
  ASSERT_EQ(socks5Connect(client, "127.0.0.1", checker.port()), 0);
  client.send(httpGet("test.local"));
  EXPECT_EQ(client.receiveUntil("\r\n"), "HTTP/1.1 204 Test\r\n");
  EXPECT_NE(readFile(dir / "box.log").find("via select/node-up"), std::string::npos);
}

TEST_F(GroupReports, AStartTestsEveryUrlTestGroupOnceWithoutBeingAsked) {
  const std::string testUrl = "http://127.0.0.1:" + std::to_string(checker.port()) + "/generate_204";
  ASSERT_EQ(coreOptions(options({{"connection-test-url", testUrl}, {"bypass-lan", false}, {"url-test-interval", 600}})),
            "");
  // The core already runs from SetUp, so it is stopped and started again on the same configuration
  // file with the new options.
  ASSERT_EQ(coreStop(), "");
  ASSERT_EQ(coreStart((dir / "config.json").string()), "");
  ASSERT_EQ(callText(::startCommandClient(LIBCORE_COMMAND_GROUPS, kGroupsPort)), "");

  const Json latest = waitForReport([](const Json& posted) {
    return posted.size() == 2 && posted[1]["selected"] == "node-up";
  });
  ASSERT_TRUE(latest.is_array());
  const int upDelay = latest[1]["items"][0]["url-test-delay"];
  EXPECT_GT(upDelay, 0);
  EXPECT_EQ(latest, report("node-up", 65535, upDelay));
  // One test of the one url-test group; the next waits for the interval.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The same server was there for the run that SetUp started, so a count of 1 also means that run
  // sent no test of its own.
  EXPECT_EQ(checker.requestHeads().size(), 1u);
}

TEST_F(GroupReports, SelectedMemberLeadsItsGroup) {
  Json document = twoSessionDocument();
  document["outbounds"][0]["outbounds"] = {"node-a", "node-b", "node-c"};
  document["outbounds"][0]["default"] = "node-c";
  for (const char* tag : {"node-a", "node-b", "node-c"}) {
    document["outbounds"].push_back(Json{{"type", "direct"}, {"tag", tag}});
  }
  // A restart, since SetUp left a core running on the other configuration.
  ASSERT_EQ(coreRestart(writeConfig(document)), "");
  ASSERT_EQ(callText(::startCommandClient(LIBCORE_COMMAND_GROUPS, kGroupsPort)), "");
  const auto messages = host().waitForCount(kGroupsPort, 1);
  ASSERT_FALSE(messages.empty());
  // With "node-c" as the default, only the selector is expected and no "auto" group. The selected
  // member moves to the front and the others keep their configured order: c, a, b.
  EXPECT_EQ(Json::parse(messages[0]),
            Json::array({Json{{"tag", "select"}, {"type", "Selector"}, {"selected", "node-c"},
                              {"items", Json::array({item("node-c", "Direct", 0), item("node-a", "Direct", 0),
                                                     item("node-b", "Direct", 0)})}}}));
}

TEST_F(GroupReports, UnknownGroupStopAndUnsubscribeAreReported) {
  EXPECT_EQ(coreUrlTest("nope"), "url test: no group tagged \"nope\"");
  ASSERT_EQ(callText(::startCommandClient(LIBCORE_COMMAND_GROUPS, kGroupsPort)), "");
  host().waitForCount(kGroupsPort, 1);
  ASSERT_EQ(coreStop(), "");
  const Json stopped = waitForReport([](const Json& posted) { return posted.empty(); });
  // Tells a posted empty report from the null that waitForReport gives when nothing matched;
  // empty() is true for both.
  EXPECT_EQ(stopped, Json::array());

  ASSERT_EQ(callText(::stopCommandClient(LIBCORE_COMMAND_GROUPS)), "");
  host().clear();
  // Longer than the one-second report period, so a subscription that was still alive would have
  // posted at least once.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_TRUE(host().messages(kGroupsPort).empty());
}

}  // namespace
}  // namespace libcore_test
