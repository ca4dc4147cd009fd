#include "core_fixture.h"

namespace libcore_test {
namespace {

// A selector over two direct nodes with the implicit "auto" group: "node-down"
// points at a closed port, "node-up" reaches the local 204 server.
class GroupReports : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Json document = twoSessionDocument();
    document["outbounds"][0]["outbounds"] = {"node-down", "node-up"};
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

  static Json report(const char* autoSelected, int downDelay, int upDelay) {
    const int autoDelay = std::string(autoSelected) == "node-up" ? upDelay : downDelay;
    return Json::array({
        Json{{"tag", "select"}, {"type", "Selector"}, {"selected", "auto"},
             {"items", Json::array({item("auto", "URLTest", autoDelay), item("node-down", "Direct", downDelay),
                                    item("node-up", "Direct", upDelay)})}},
        Json{{"tag", "auto"}, {"type", "URLTest"}, {"selected", autoSelected},
             {"items", Json::array({item("node-down", "Direct", downDelay), item("node-up", "Direct", upDelay)})}},
    });
  }

  HttpServer checker{204, ""};
};

TEST_F(GroupReports, SubscriptionGetsTheCurrentGroups) {
  ASSERT_EQ(callText(::startCommandClient(LIBCORE_COMMAND_GROUPS, kGroupsPort)), "");
  const auto messages = host().waitForCount(kGroupsPort, 1);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(Json::parse(messages[0]), report("node-down", 0, 0));
}

TEST_F(GroupReports, UrlTestMeasuresMembersAndSwitchesAuto) {
  {
    // Before any test "auto" uses its first member, whose port is closed.
    Client client(mixedPort);
    EXPECT_EQ(socks5Connect(client, "127.0.0.1", checker.port()), 0x05);
  }
  ASSERT_EQ(callText(::startCommandClient(LIBCORE_COMMAND_GROUPS, kGroupsPort)), "");
  ASSERT_EQ(coreUrlTest("auto"), "");

  const auto messages = host().waitForCount(kGroupsPort, 2);
  ASSERT_EQ(messages.size(), 2u);
  const Json latest = Json::parse(messages[1]);
  const int upDelay = latest[1]["items"][1]["url-test-delay"];
  EXPECT_GT(upDelay, 0);
  EXPECT_EQ(latest, report("node-up", 0, upDelay));
  ASSERT_EQ(checker.requestHeads().size(), 1u);
  EXPECT_EQ(checker.requestHeads()[0].rfind("GET /generate_204 HTTP/1.1\r\nHost: 127.0.0.1:", 0), 0u);

  // Traffic through the selector now goes to the measured node.
  Client client(mixedPort);
  ASSERT_EQ(socks5Connect(client, "127.0.0.1", checker.port()), 0);
  client.send(httpGet("test.local"));
  EXPECT_EQ(client.receiveUntil("\r\n"), "HTTP/1.1 204 Test\r\n");
  EXPECT_NE(readFile(dir / "box.log").find("via select/node-up"), std::string::npos);
}

TEST_F(GroupReports, UnknownGroupAndStopAreReported) {
  EXPECT_EQ(coreUrlTest("nope"), "url test: no group tagged \"nope\"");
  ASSERT_EQ(callText(::startCommandClient(LIBCORE_COMMAND_GROUPS, kGroupsPort)), "");
  host().waitForCount(kGroupsPort, 1);
  ASSERT_EQ(coreStop(), "");
  const auto messages = host().waitForCount(kGroupsPort, 2);
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[1], "[]");
}

}  // namespace
}  // namespace libcore_test
