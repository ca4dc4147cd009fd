// The tunnel helper and the core's side of it, in network namespaces of their own: the core's
// namespace has an uplink (a veth pair) to a far namespace and its default route through it,
// as a desktop has through its LAN router. The far namespace also holds a "node" address on
// its loopback that is reached only through that default route.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "libcore/net_namespace.h"
#include "libcore/tun_test_support.h"
#include "tun/tun_helper_client.h"

namespace {

namespace fs = std::filesystem;
using namespace libcore_test;
using libcore::TunRequest;
using nlohmann::json;

constexpr const char* kUplink = "uplink0";
constexpr const char* kCoreAddress = "10.213.7.1";
constexpr const char* kFarAddress = "10.213.7.2";  // the far end of the uplink
constexpr const char* kFarNode = "10.214.9.1";     // behind the core's default route
constexpr const char* kTunAddress = "172.19.0.1";
constexpr uid_t kNobody = 65534;

std::string readFile(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class TunHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!namespacesAvailable(&why)) GTEST_SKIP() << why;
    _helper = TUN_HELPER_BINARY;
    _core = std::make_unique<NetNamespace>();
    _far = std::make_unique<NetNamespace>();
    _core->ip({"link", "add", kUplink, "type", "veth", "peer", "name", "uplink1", "netns", _far->name()});
    _core->ip({"addr", "add", std::string(kCoreAddress) + "/24", "dev", kUplink});
    _core->ip({"link", "set", kUplink, "up"});
    _core->ip({"route", "add", "default", "via", kFarAddress});
    _far->ip({"addr", "add", std::string(kFarAddress) + "/24", "dev", "uplink1"});
    _far->ip({"link", "set", "uplink1", "up"});
    _far->ip({"addr", "add", std::string(kFarNode) + "/32", "dev", "lo"});
    {
      // Loose reverse-path filtering, as desktops have it (systemd's default), whatever the
      // machine's own setting that new namespaces inherit.
      NetNamespace::Inside inside(*_core);
      for (const char* path : {"/proc/sys/net/ipv4/conf/all/rp_filter", "/proc/sys/net/ipv4/conf/uplink0/rp_filter"}) {
        std::ofstream(path) << "2";
      }
    }
    char pattern[] = "/tmp/qvt-tun-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    _dir = pattern;
    // The unprivileged cases write their record here too.
    fs::permissions(_dir, fs::perms::all);
    _record = _dir / "tun.json";
  }

  void TearDown() override {
    if (!_dir.empty()) fs::remove_all(_dir);
  }

  static TunRequest request(bool strict) {
    TunRequest tun;
    tun.address = std::string(kTunAddress) + "/28";
    tun.strictRoute = strict;
    return tun;
  }

  // The rules in the helper's priority range (9000 to 9031) of one family ("-4" or "-6").
  json helperRules(const std::string& family) const {
    json found = json::array();
    for (const auto& rule : _core->ipJson({family, "rule", "show"})) {
      int priority = rule.value("priority", 0);
      if (priority >= 9000 && priority < 9032) found.push_back(rule);
    }
    return found;
  }

  json tableRoutes(const std::string& family, int table) const {
    json found = json::array();
    for (const auto& route : _core->ipJson({family, "route", "show", "table", "all"})) {
      if (route.value("table", "") == std::to_string(table)) found.push_back(route);
    }
    return found;
  }

  json device(const std::string& name) const {
    for (const auto& link : _core->ipJson({"addr", "show"})) {
      if (link.value("ifname", "") == name) return link;
    }
    return nullptr;
  }

  // Everything of the helper's kind in the core's namespace: TUN-named devices, rules in its
  // priority range, routes in its tables. "" when there is none.
  std::string leftovers() const {
    std::string found;
    for (const auto& link : _core->ipJson({"link", "show"})) {
      std::string name = link.value("ifname", "");
      if (name.rfind("qvtun", 0) == 0) found += "device " + name + "; ";
    }
    for (const char* family : {"-4", "-6"}) {
      for (const auto& rule : helperRules(family)) found += "rule " + rule.dump() + "; ";
      for (int table = 2022; table <= 2029; ++table) {
        for (const auto& route : tableRoutes(family, table)) found += "route " + route.dump() + "; ";
      }
    }
    return found;
  }

  // A UDP socket in the far namespace on the node address: what the core's connections to its
  // nodes reach.
  int farNodeSocket() const {
    NetNamespace::Inside inside(*_far);
    return udpSocket(kFarNode);
  }
  int farUplinkSocket() const {
    NetNamespace::Inside inside(*_far);
    return udpSocket(kFarAddress);
  }

  // Sends from `from` (a socket in the core's namespace) to `to` (in the far one) and
  // checks that it arrived and that the answer comes back.
  static void expectRoundTrip(int from, int to, const std::string& toAddress, const std::string& text) {
    ASSERT_EQ(sendTo(from, toAddress, localPort(to), text), 0);
    auto arrived = receiveFrom(to);
    ASSERT_TRUE(arrived) << text << ": nothing reached " << toAddress;
    EXPECT_EQ(arrived->payload, text);
    EXPECT_EQ(arrived->from, kCoreAddress);
    ASSERT_EQ(sendTo(to, arrived->from, arrived->fromPort, "re: " + text), 0);
    auto answer = receiveFrom(from);
    ASSERT_TRUE(answer) << text << ": no answer";
    EXPECT_EQ(answer->payload, "re: " + text);
  }

  std::string _helper;
  std::unique_ptr<NetNamespace> _core;
  std::unique_ptr<NetNamespace> _far;
  fs::path _dir;
  fs::path _record;
};

struct Refused {
  std::string datagram;
  std::string error;  // a part of the helper's answer
};

json openRequest() {
  return {{"op", "open"}, {"name", "qvtun1"},   {"address", "10.20.30.1/24"},
          {"mtu", 1500},  {"auto_route", true}, {"strict_route", false},
          {"table", 2023}};
}

std::string openWith(const std::string& key, const json& value) {
  json request = openRequest();
  request[key] = value;
  return request.dump();
}

std::string openWithout(const std::string& key) {
  json request = openRequest();
  request.erase(key);
  return request.dump();
}

TEST_F(TunHelperTest, TheHelperIsFoundBesideTheCoreAndIsUsableForRoot) {
  ASSERT_FALSE(libcore::tunHelperPath().empty());
  EXPECT_TRUE(fs::equivalent(libcore::tunHelperPath(), _helper));
  std::string why;
  EXPECT_TRUE(libcore::tunHelperUsable(_helper, &why)) << why;
  EXPECT_FALSE(libcore::tunHelperUsable((_dir / "quorvel-tun-helper").string(), &why));
  EXPECT_EQ(why, "the tunnel helper is missing");
  EXPECT_FALSE(libcore::tunHelperUsable("", &why));
}

// The device, the routing and the traffic of an open tunnel; then close takes it all back.
TEST_F(TunHelperTest, OpenSetsUpTheDeviceAndRoutingThatCloseTakesBack) {
  NetNamespace::Inside inside(*_core);
  auto session = libcore::openTun(_helper, request(false), _record.string());
  EXPECT_EQ(json::parse(readFile(_record)), (json{{"name", "qvtun0"}, {"table", 2022}}));
  EXPECT_EQ(session->name(), "qvtun0");
  EXPECT_EQ(session->egress(), kUplink);
  EXPECT_EQ(session->egressIndex(), static_cast<int>(::if_nametoindex(kUplink)));
  EXPECT_TRUE(::fcntl(session->fd(), F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(session->fd(), F_GETFD) & FD_CLOEXEC);

  json link = device("qvtun0");
  ASSERT_TRUE(link.is_object());
  EXPECT_EQ(link["mtu"], 9000);
  EXPECT_NE(std::find(link["flags"].begin(), link["flags"].end(), "UP"), link["flags"].end());
  json ipv4 = json::array();
  for (const auto& address : link["addr_info"]) {
    if (address["family"] == "inet") ipv4.push_back(address);
  }
  ASSERT_EQ(ipv4.size(), 1u) << link.dump();
  EXPECT_EQ(ipv4[0]["local"], kTunAddress);
  EXPECT_EQ(ipv4[0]["prefixlen"], 28);

  json routes = tableRoutes("-4", 2022);
  ASSERT_EQ(routes.size(), 1u) << routes.dump();
  EXPECT_EQ(routes[0]["dst"], "default");
  EXPECT_EQ(routes[0]["dev"], "qvtun0");
  EXPECT_TRUE(tableRoutes("-6", 2022).empty());
  EXPECT_EQ(helperRules("-4"),
            json::array({json{{"priority", 9000}, {"src", "all"}, {"table", "main"}, {"suppress_prefixlen", 0}},
                         json{{"priority", 9001}, {"src", "all"}, {"table", "2022"}}}));
  EXPECT_TRUE(helperRules("-6").empty());

  int node = farNodeSocket();
  int uplinkPeer = farUplinkSocket();
  int plain = udpSocket();
  int bound = udpSocket("0.0.0.0", 0, session->egress());

  // Traffic for the world goes into the tunnel: the core reads it from the descriptor.
  ASSERT_EQ(sendTo(plain, kFarNode, 5353, "to the world"), 0);
  auto packet = readUdpPacket(session->fd(), 5353);
  ASSERT_TRUE(packet) << "nothing came out of the tunnel";
  EXPECT_EQ(packet->destination, kFarNode);
  EXPECT_EQ(packet->source, kTunAddress);
  EXPECT_EQ(packet->payload, "to the world");
  // The local network stays reachable beside the tunnel (suppress_prefixlength 0).
  expectRoundTrip(plain, uplinkPeer, kFarAddress, "to the LAN");
  // The core's own connections, bound to the egress device, still reach the nodes.
  expectRoundTrip(bound, node, kFarNode, "to a node");

  // What the core writes into the descriptor is delivered like any received packet.
  int local = udpSocket(kTunAddress);
  auto bytes = encodeUdpPacket({kFarNode, 53, kTunAddress, localPort(local), "from the tunnel"});
  ASSERT_EQ(::write(session->fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  auto delivered = receiveFrom(local);
  ASSERT_TRUE(delivered) << "a packet written into the tunnel was not delivered";
  EXPECT_EQ(delivered->payload, "from the tunnel");
  EXPECT_EQ(delivered->from, kFarNode);
  for (int fd : {node, uplinkPeer, plain, bound, local}) ::close(fd);

  session.reset();
  EXPECT_EQ(leftovers(), "");
  EXPECT_FALSE(fs::exists(_record));
}

// Strict routing sends the local network and IPv6 into the tunnel as well; only sockets bound
// to the egress device leave beside it. Closing while the core still holds the descriptor
// takes the device away all the same.
TEST_F(TunHelperTest, StrictRoutingLeavesOnlyTheBoundSocketsOutside) {
  NetNamespace::Inside inside(*_core);
  auto session = libcore::openTun(_helper, request(true), _record.string());
  EXPECT_EQ(helperRules("-4"), json::array({json{{"priority", 9001}, {"src", "all"}, {"table", "2022"}}}));
  EXPECT_EQ(helperRules("-6"), json::array({json{{"priority", 9001}, {"src", "all"}, {"table", "2022"}}}));
  json routes6 = tableRoutes("-6", 2022);
  ASSERT_EQ(routes6.size(), 1u) << routes6.dump();
  EXPECT_EQ(routes6[0]["dst"], "default");
  EXPECT_EQ(routes6[0]["dev"], "qvtun0");
  EXPECT_EQ(_core->ipJson({"-6", "route", "get", "2001:db8::1"})[0]["dev"], "qvtun0");

  int fd = session->releaseFd();
  int plain = udpSocket();
  ASSERT_EQ(sendTo(plain, kFarAddress, 5354, "to the LAN"), 0);
  auto packet = readUdpPacket(fd, 5354);
  ASSERT_TRUE(packet) << "LAN traffic did not go into the tunnel";
  EXPECT_EQ(packet->destination, kFarAddress);

  int node = farNodeSocket();
  int uplinkPeer = farUplinkSocket();
  int bound = udpSocket("0.0.0.0", 0, session->egress());
  expectRoundTrip(bound, node, kFarNode, "to a node");
  expectRoundTrip(bound, uplinkPeer, kFarAddress, "to the router");
  for (int socket : {plain, node, uplinkPeer, bound}) ::close(socket);

  session.reset();
  EXPECT_EQ(leftovers(), "");
  ::close(fd);
}

// The core dies without closing: the helper sees its socket close and removes everything.
TEST_F(TunHelperTest, AKilledCoreLeavesNothingBehind) {
  NetNamespace::Inside inside(*_core);
  std::string helper = _helper;
  std::string record = _record.string();
  Child core([&](int report) {
    try {
      auto session = libcore::openTun(helper, request(false), record);
      reportLine(report, "open");
      ::pause();
    } catch (const std::exception& error) {
      reportLine(report, error.what());
    }
    ::_exit(1);
  });
  ASSERT_EQ(core.readLine(), "open");
  ASSERT_EQ(helperRules("-4").size(), 2u);
  ASSERT_EQ(tableRoutes("-4", 2022).size(), 1u);
  ::kill(core.pid(), SIGKILL);
  core.wait();
  EXPECT_TRUE(waitUntil([&] { return leftovers().empty(); })) << leftovers();
}

// Core and helper die together: the rules stay until the next start, which cleans up from the
// record.
TEST_F(TunHelperTest, AfterBothDiedTheNextStartCleansUpFromTheRecord) {
  NetNamespace::Inside inside(*_core);
  std::string helper = _helper;
  std::string record = _record.string();
  Child core([&](int report) {
    try {
      auto session = libcore::openTun(helper, request(false), record);
      reportLine(report, "open");
      ::pause();
    } catch (const std::exception& error) {
      reportLine(report, error.what());
    }
    ::_exit(1);
  });
  ASSERT_EQ(core.readLine(), "open");
  std::string children =
      readFile("/proc/" + std::to_string(core.pid()) + "/task/" + std::to_string(core.pid()) + "/children");
  pid_t helperPid = std::atoi(children.c_str());
  ASSERT_GT(helperPid, 0) << children;
  // The helper first, so that it cannot see the core go.
  ::kill(helperPid, SIGKILL);
  ASSERT_TRUE(waitUntil([&] {
    std::string stat = readFile("/proc/" + std::to_string(helperPid) + "/stat");
    return stat.empty() || stat.find(") Z") != std::string::npos;
  }));
  ::kill(core.pid(), SIGKILL);
  core.wait();
  // The device went with its last descriptor, and its routes with it; the rules stay.
  EXPECT_FALSE(device("qvtun0").is_object());
  EXPECT_EQ(helperRules("-4").size(), 2u);
  ASSERT_TRUE(fs::exists(_record));

  libcore::cleanUpTunRecord(_helper, _record.string());
  EXPECT_EQ(leftovers(), "");
  EXPECT_FALSE(fs::exists(_record));
  libcore::cleanUpTunRecord(_helper, _record.string());  // no record: nothing to do
}

// clean removes what a helper that is gone left, the device too when it is still there, and
// may be asked again.
TEST_F(TunHelperTest, CleanRemovesALeftTunnelAndCanBeRepeated) {
  NetNamespace::Inside inside(*_core);
  RawHelper first(_helper);
  int fd = -1;
  json opened = first.ask(json{{"op", "open"},
                               {"name", "qvtun2"},
                               {"address", "10.99.0.1/24"},
                               {"mtu", 1500},
                               {"auto_route", true},
                               {"strict_route", true},
                               {"table", 2027}},
                          &fd);
  ASSERT_EQ(opened["ok"], true) << opened.dump();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(opened["egress"], kUplink);
  EXPECT_EQ(device("qvtun2")["mtu"], 1500);
  EXPECT_EQ(helperRules("-4"), json::array({json{{"priority", 9021}, {"src", "all"}, {"table", "2027"}}}));

  RawHelper second(_helper);
  json clean = {{"op", "clean"}, {"name", "qvtun2"}, {"table", 2027}};
  EXPECT_EQ(second.ask(clean), (json{{"ok", true}}));
  EXPECT_EQ(leftovers(), "");
  EXPECT_EQ(second.ask(clean), (json{{"ok", true}}));
  EXPECT_EQ(second.finish(), 0);
  ::close(fd);
  EXPECT_EQ(first.finish(), 0);
}

// Without auto_route only the device is made: no route, no rule, no egress to report.
TEST_F(TunHelperTest, WithoutAutoRouteOnlyTheDeviceIsMade) {
  NetNamespace::Inside inside(*_core);
  TunRequest tun = request(false);
  tun.name = "qvtun7";
  tun.address = "198.19.255.254/24";
  tun.mtu = 1280;
  tun.autoRoute = false;
  tun.table = 2029;
  auto session = libcore::openTun(_helper, tun, _record.string());
  EXPECT_EQ(session->egress(), "");
  EXPECT_EQ(session->egressIndex(), 0);
  json link = device("qvtun7");
  ASSERT_TRUE(link.is_object());
  EXPECT_EQ(link["mtu"], 1280);
  EXPECT_EQ(link["addr_info"][0]["local"], "198.19.255.254");
  EXPECT_TRUE(helperRules("-4").empty());
  EXPECT_TRUE(helperRules("-6").empty());
  EXPECT_TRUE(tableRoutes("-4", 2029).empty());
  EXPECT_EQ(_core->ipJson({"route", "get", kFarNode})[0]["dev"], kUplink);
  session.reset();
  EXPECT_EQ(leftovers(), "");
}

// Asked to stop by a signal (the session ends, the system shuts down), the helper removes its
// tunnel first, the device included while the core still holds it.
TEST_F(TunHelperTest, ATerminatedHelperRemovesItsTunnel) {
  NetNamespace::Inside inside(*_core);
  for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
    RawHelper helper(_helper);
    int fd = -1;
    ASSERT_EQ(helper.ask(openRequest(), &fd)["ok"], true) << signal;
    ASSERT_NE(leftovers(), "");
    ::kill(helper.pid(), signal);
    EXPECT_EQ(helper.finish(), 0) << signal;
    EXPECT_EQ(leftovers(), "") << signal;
    ::close(fd);
  }
}

// A record that is not the core's own is dropped without anything being run for it.
TEST_F(TunHelperTest, ARecordThatCannotBeReadIsDroppedUntouched) {
  NetNamespace::Inside inside(*_core);
  _core->ip({"link", "add", "eth0", "type", "veth", "peer", "name", "eth1"});
  _core->ip({"rule", "add", "pref", "9000", "lookup", "main", "suppress_prefixlength", "0"});
  const char* records[] = {
      R"({"name":"eth0","table":2022})",
      R"({"name":"qvtun0","table":254})",
      R"({"name":"qvtun0","table":2022,"extra":1})",
      R"({"name":"qvtun0","table":"2022"})",
      R"({"name":"qvtun0"})",
      "qvtun0 2022",
      "",
  };
  for (const char* text : records) {
    std::ofstream(_record) << text;
    libcore::cleanUpTunRecord(_helper, _record.string());
    EXPECT_FALSE(fs::exists(_record)) << text;
    EXPECT_TRUE(device("eth0").is_object()) << text;
    EXPECT_EQ(helperRules("-4").size(), 1u) << text;
  }
}

// Requests outside the helper's closed set are refused, with the reason, and change nothing;
// the helper keeps serving after them.
TEST_F(TunHelperTest, RequestsOutsideTheClosedSetAreRefusedAndChangeNothing) {
  NetNamespace::Inside inside(*_core);
  // State the helper must not touch: a device with one of its names, a table with a route.
  _core->ip({"link", "add", "qvtun3", "type", "veth", "peer", "name", "qvpeer3"});
  _core->ip({"route", "add", "default", "dev", kUplink, "table", "2025"});
  std::string padded = openRequest().dump();
  padded.insert(1, std::string(5000, ' '));

  const Refused cases[] = {
      {openWith("name", "qvtun8"), "name must be one of qvtun0 to qvtun7"},
      {openWith("name", "eth0"), "name must be one of"},
      {openWith("name", "qvtun1 "), "name must be one of"},
      {openWith("name", "qvtun"), "name must be one of"},
      {openWith("name", 1), "name must be one of"},
      {openWith("table", 2021), "table must be between 2022 and 2029"},
      {openWith("table", 2030), "table must be between"},
      {openWith("table", 254), "table must be between"},
      {openWith("table", "2023"), "table must be between"},
      {openWith("table", 2023.5), "table must be between"},
      {openWith("address", "8.8.8.8/24"), "address must be inside 10.0.0.0/8"},
      {openWith("address", "172.32.0.1/24"), "address must be inside"},
      {openWith("address", "198.20.0.1/24"), "address must be inside"},
      {openWith("address", "100.64.0.1/24"), "address must be inside"},
      {openWith("address", "10.20.30.0/24"), "network address"},
      {openWith("address", "10.20.30.255/24"), "broadcast address"},
      {openWith("address", "192.168.1.3/30"), "broadcast address"},
      {openWith("address", "10.20.30.1/23"), "prefix must be between 24 and 30"},
      {openWith("address", "10.20.30.1/31"), "prefix must be between 24 and 30"},
      {openWith("address", "10.20.30.1/024"), "prefix must be between 24 and 30"},
      {openWith("address", "10.20.30.1/ 4"), "prefix must be between 24 and 30"},
      {openWith("address", "10.20.30.1"), "a.b.c.d/prefix"},
      {openWith("address", "10.20.030.1/24"), "not an IPv4 address"},
      {openWith("address", "fd00::1/24"), "not an IPv4 address"},
      {openWith("address", 167772161), "address must be a string"},
      {openWith("mtu", 1279), "mtu must be a whole number between 1280 and 9000"},
      {openWith("mtu", 9001), "mtu must be"},
      {openWith("mtu", 1500.5), "mtu must be"},
      {openWith("mtu", "1500"), "mtu must be"},
      {openWith("mtu", true), "mtu must be"},
      {openWith("mtu", -1), "mtu must be"},
      {openWith("auto_route", "true"), "auto_route must be true or false"},
      {openWith("auto_route", 1), "auto_route must be true or false"},
      {openWith("strict_route", nullptr), "strict_route must be true or false"},
      {openWith("dev", "eth0"), "unknown member \"dev\""},
      {openWith("path", "/bin/sh"), "unknown member \"path\""},
      {openWithout("mtu"), "missing member \"mtu\""},
      {openWithout("address"), "missing member \"address\""},
      {openWith("name", "qvtun3"), "a network device named qvtun3 already exists"},
      {openWith("table", 2025), "routing table 2025 is in use"},
      {R"({"op":"close","now":true})", "unknown member \"now\""},
      {R"({"op":"clean","name":"qvtun1","table":2023,"address":"10.20.30.1/24"})", "unknown member \"address\""},
      {R"({"op":"clean","name":"wlan0","table":2023})", "name must be one of"},
      {R"({"op":"clean","name":"qvtun1","table":253})", "table must be between"},
      {R"({"op":"delete","name":"qvtun1"})", "unknown op"},
      {R"({"name":"qvtun1"})", "the request has no op"},
      {R"({"op":5})", "the request has no op"},
      {R"(["open"])", "must be a JSON object"},
      {R"("open")", "must be a JSON object"},
      {"open qvtun1", "the request is not JSON"},
      {R"({"op":"open",)", "the request is not JSON"},
      {padded, "the request is larger than 4096 bytes"},
  };
  RawHelper helper(_helper);
  for (const auto& refused : cases) {
    json answer = helper.ask(refused.datagram);
    EXPECT_EQ(answer["ok"], false) << refused.datagram;
    EXPECT_NE(answer.value("error", "").find(refused.error), std::string::npos)
        << refused.datagram << " -> " << answer.dump();
  }
  EXPECT_TRUE(device("qvtun3").is_object());
  EXPECT_EQ(tableRoutes("-4", 2025).size(), 1u);
  EXPECT_TRUE(helperRules("-4").empty());
  EXPECT_TRUE(tableRoutes("-4", 2023).empty());
  EXPECT_FALSE(device("qvtun1").is_object());

  // Still serving: a good request works, a second open on the same helper does not.
  int fd = -1;
  ASSERT_EQ(helper.ask(openRequest(), &fd)["ok"], true);
  EXPECT_GE(fd, 0);
  json again = openRequest();
  again["name"] = "qvtun4";
  again["table"] = 2024;
  EXPECT_EQ(helper.ask(again)["error"], "a tunnel is already open");
  EXPECT_FALSE(device("qvtun4").is_object());
  EXPECT_EQ(helper.ask(json{{"op", "close"}}), (json{{"ok", true}}));
  EXPECT_EQ(helper.finish(), 0);
  ::close(fd);
  _core->ip({"link", "del", "qvtun3"});
  _core->ip({"route", "del", "default", "table", "2025"});
  EXPECT_EQ(leftovers(), "");
}

// The helper's command line is fixed: anything else is a usage error.
TEST_F(TunHelperTest, AnyOtherCommandLineIsAUsageError) {
  const std::vector<std::vector<std::string>> commandLines = {
      {}, {"--help"}, {"--serve", "extra"}, {"serve"}, {"--serve=1"}};
  for (const auto& arguments : commandLines) {
    Child run([&](int report) {
      int errors = ::open((_dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(errors, 2);
      std::vector<char*> argv{const_cast<char*>(_helper.c_str())};
      for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
      argv.push_back(nullptr);
      ::execv(_helper.c_str(), argv.data());
      reportLine(report, "exec failed");
      ::_exit(127);
    });
    EXPECT_EQ(run.wait(), 2) << arguments.size();
    std::string text = readFile(_dir / "stderr");
    EXPECT_EQ(text.rfind("usage: quorvel-tun-helper --serve", 0), 0u) << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  }
  // --serve without the core's socket on descriptor 3.
  Child alone([&](int) {
    int errors = ::open((_dir / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(errors, 2);
    ::close(3);
    ::execl(_helper.c_str(), _helper.c_str(), "--serve", nullptr);
    ::_exit(127);
  });
  EXPECT_EQ(alone.wait(), 2);
}

// Runs body as the user nobody in a child of the test (in the core's namespace); body reports
// by lines.
void asNobody(int report, const std::function<void()>& body) {
  try {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0) {
      reportLine(report, "cannot become nobody");
      ::_exit(1);
    }
    body();
  } catch (const std::exception& error) {
    reportLine(report, std::string("error: ") + error.what());
  }
  ::_exit(0);
}

// A copy of the helper that nobody may run, with or without the file capability.
std::string helperCopy(const std::string& helper, const fs::path& dir, bool capability) {
  fs::path copy = dir / (capability ? "capable" : "plain") / "quorvel-tun-helper";
  fs::create_directories(copy.parent_path());
  fs::permissions(copy.parent_path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                          fs::perms::others_read | fs::perms::others_exec);
  fs::copy_file(helper, copy, fs::copy_options::overwrite_existing);
  fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec);
  if (capability) {
    // What `setcap cap_net_admin+ep` writes: struct vfs_cap_data, revision 2.
    vfs_cap_data data{};
    data.magic_etc = VFS_CAP_REVISION_2 | VFS_CAP_FLAGS_EFFECTIVE;
    data.data[0].permitted = 1u << CAP_NET_ADMIN;
    if (::setxattr(copy.c_str(), "security.capability", &data, XATTR_CAPS_SZ_2, 0) != 0) {
      throw std::runtime_error("cannot set the file capability");
    }
  }
  return copy.string();
}

// Without CAP_NET_ADMIN the helper refuses everything with a clear reason, and the client's
// check says so before.
TEST_F(TunHelperTest, WithoutTheNetworkRightEverythingIsRefused) {
  std::string plain = helperCopy(_helper, _dir, false);
  NetNamespace::Inside inside(*_core);
  std::string record = _record.string();
  Child core([&](int report) {
    asNobody(report, [&] {
      std::string why;
      reportLine(report, libcore::tunHelperUsable(plain, &why) ? "usable" : "not usable: " + why);
      try {
        libcore::openTun(plain, request(false), record);
        reportLine(report, "opened");
      } catch (const std::exception& error) {
        reportLine(report, error.what());
      }
      reportLine(report, fs::exists(record) ? "record kept" : "record removed");
    });
  });
  EXPECT_EQ(core.readLine(),
            "not usable: the tunnel helper " + plain + " lacks the capability cap_net_admin+ep (setcap)");
  EXPECT_EQ(core.readLine(), "cannot open the tunnel: the tunnel helper has no network administration right");
  EXPECT_EQ(core.readLine(), "record removed");
  EXPECT_EQ(core.wait(), 0);

  // Root, but with the capability taken out of its bounding set: the helper cannot get it.
  Child dropped([&](int report) {
    ::prctl(PR_CAPBSET_DROP, CAP_NET_ADMIN, 0, 0, 0);
    std::string why;
    reportLine(report, libcore::tunHelperUsable(_helper, &why) ? "usable" : "not usable: " + why);
    RawHelper helper(_helper);
    reportLine(report, helper.ask(openRequest())["error"].get<std::string>());
    ::_exit(0);
  });
  EXPECT_EQ(dropped.readLine(), "not usable: this process may not pass on the network administration right");
  EXPECT_EQ(dropped.readLine(), "the tunnel helper has no network administration right");
  EXPECT_EQ(dropped.wait(), 0);
  EXPECT_EQ(leftovers(), "");
}

// The installed arrangement: a core without any privilege, a helper with the file capability.
// /dev/net/tun is open to every user on a desktop; in this child's own mount namespace a node
// for it with those permissions stands over the machine's.
TEST_F(TunHelperTest, AnUnprivilegedCoreOpensTheTunnelThroughTheFileCapability) {
  std::string capable = helperCopy(_helper, _dir, true);
  fs::path node = _dir / "tun";
  int farNode = farNodeSocket();
  std::uint16_t farPort = localPort(farNode);
  NetNamespace::Inside inside(*_core);
  std::string record = _record.string();
  Child core([&](int report) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mknod(node.c_str(), S_IFCHR | 0666, ::makedev(10, 200)) != 0 || ::chmod(node.c_str(), 0666) != 0 ||
        ::mount(node.c_str(), "/dev/net/tun", nullptr, MS_BIND, nullptr) != 0) {
      reportLine(report, std::string("cannot lay out /dev/net/tun: ") + std::strerror(errno));
      ::_exit(1);
    }
    asNobody(report, [&] {
      std::string why;
      reportLine(report, libcore::tunHelperUsable(capable, &why) ? "usable" : "not usable: " + why);
      auto session = libcore::openTun(capable, request(false), record);
      reportLine(report, "open " + session->name() + " " + session->egress());
      // SO_BINDTODEVICE without privileges, and the node is reached through the uplink.
      int bound = udpSocket("0.0.0.0", 0, session->egress());
      reportLine(report, sendTo(bound, kFarNode, farPort, "bound") == 0 ? "sent" : "not sent");
      int plain = udpSocket();
      sendTo(plain, kFarNode, 5355, "plain");
      auto packet = readUdpPacket(session->fd(), 5355);
      reportLine(report, packet ? "tunnel " + packet->payload : "nothing in the tunnel");
      session.reset();
      reportLine(report, fs::exists(record) ? "record kept" : "closed");
    });
  });
  EXPECT_EQ(core.readLine(), "usable");
  EXPECT_EQ(core.readLine(), "open qvtun0 uplink0");
  EXPECT_EQ(core.readLine(), "sent");
  auto arrived = receiveFrom(farNode);
  ASSERT_TRUE(arrived) << "the bound socket of the unprivileged core did not reach the node";
  EXPECT_EQ(arrived->payload, "bound");
  EXPECT_EQ(core.readLine(), "tunnel plain");
  EXPECT_EQ(core.readLine(), "closed");
  EXPECT_EQ(core.wait(), 0);
  ::close(farNode);
  EXPECT_EQ(leftovers(), "");
}

}  // namespace
