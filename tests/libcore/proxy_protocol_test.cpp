// Shadowsocks and Trojan outbounds against the reference servers
// (ss-server of shadowsocks-libev, trojan), with curl through the mixed
// inbound and a local HTTP server as the destination. Everything runs on
// 127.0.0.1; LAN bypass is off so that loopback destinations take the proxy.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "country_database.h"
#include <asio.hpp>

#include "core_fixture.h"
#include "peer_process.h"

namespace libcore_test {
namespace {

const std::string kBody = [] {
  std::string body;
  // Several chunks of both protocols, not a multiple of any chunk size.
  for (int i = 0; body.size() < 300000; ++i) body += "line " + std::to_string(i) + " of the body\n";
  return body;
}();

// A hostile server: answers the first read of each connection with reply,
// then closes, or resets the connection when reset is true.
class ScriptedServer {
 public:
  explicit ScriptedServer(std::string reply, bool reset = false, const char* address = "127.0.0.1")
      : _reply(std::move(reply)), _reset(reset), _acceptor(_io, {asio::ip::make_address(address), 0}) {
    _thread = std::thread([this] {
      for (;;) {
        std::error_code error;
        asio::ip::tcp::socket socket(_io);
        _acceptor.accept(socket, error);
        if (error || _stopping) return;
        std::array<char, 4096> buffer;
        socket.read_some(asio::buffer(buffer), error);
        if (!error) asio::write(socket, asio::buffer(_reply), error);
        if (_reset) socket.set_option(asio::socket_base::linger(true, 0), error);
      }
    });
  }
  ~ScriptedServer() {
    // A last connection wakes the blocking accept.
    _stopping = true;
    asio::ip::tcp::socket wake(_io);
    std::error_code ignored;
    wake.connect(_acceptor.local_endpoint(), ignored);
    _thread.join();
  }
  std::uint16_t port() const { return _acceptor.local_endpoint().port(); }

 private:
  std::string _reply;
  bool _reset;
  std::atomic<bool> _stopping{false};
  asio::io_context _io;
  asio::ip::tcp::acceptor _acceptor;
  std::thread _thread;
};

class ProxyProtocols : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_EQ(coreOptions(options({{"bypass-lan", false}, {"connection-test-url", testUrl()}})), "");
  }

  std::string testUrl() const { return "http://127.0.0.1:" + std::to_string(checker.port()) + "/generate_204"; }

  void startCore(const std::vector<Session>& sessions) {
    ASSERT_EQ(coreStart(writeConfig(appDocument(sessions))), "");
  }

  std::string curl(const std::string& proxyFlag, const std::string& path = "/", int maxTime = 20) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + path;
    return runCommand("curl -s --max-time " + std::to_string(maxTime) + " " + proxyFlag + "127.0.0.1:" + std::to_string(mixedPort) +
                      " " + url);
  }
  std::string curlSocks(int maxTime = 20) { return curl("--socks5-hostname ", "/", maxTime); }

  std::string boxLog() { return readFile(dir / "box.log"); }
  // Waits (at most 10 s) for text in box.log after its first `from` bytes.
  bool logged(const std::string& text, std::size_t from = 0) {
    for (int i = 0; i < 200; ++i) {
      if (boxLog().find(text, from) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  void expectTraffic(const std::string& what) {
    if (!haveCurl()) GTEST_FAIL() << "curl is not installed";
    EXPECT_EQ(curlSocks(), kBody) << what << " (SOCKS5)";
    EXPECT_EQ(curl("-x http://", "/plain"), kBody) << what << " (HTTP proxy)";
    EXPECT_EQ(curl("-p -x http://", "/tunnel"), kBody) << what << " (HTTP CONNECT)";
  }

  // SOCKS5 UDP ASSOCIATE to the echo server; gives the answer's payload.
  std::string udpEcho(const std::string& payload) {
    UdpEchoServer echo;
    Client control(mixedPort);
    const std::uint16_t relayPort = socks5UdpAssociate(control);
    if (relayPort == 0) return "<no association>";
    asio::io_context io;
    asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::string datagram = socksUdpHeader(echo.port());
    const std::size_t header = datagram.size();
    datagram += payload;
    socket.send_to(asio::buffer(datagram), {asio::ip::make_address("127.0.0.1"), relayPort});
    timeval timeout{10, 0};
    ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::array<char, 2048> answer{};
    asio::ip::udp::endpoint from;
    std::error_code error;
    const std::size_t size = socket.receive_from(asio::buffer(answer), from, 0, error);
    if (error) return "<" + error.message() + ">";
    if (size < header || std::string(answer.data(), header) != datagram.substr(0, header)) {
      return "<bad header>";
    }
    return std::string(answer.data() + header, size - header);
  }

  // Runs the url test of "auto"; gives the first group report in which
  // done holds for the "auto" group.
  Json urlTestAuto(const std::function<bool(const Json&)>& done) {
    EXPECT_EQ(callText(::startCommandClient(LIBCORE_COMMAND_GROUPS, kGroupsPort)), "");
    EXPECT_EQ(coreUrlTest("auto"), "");
    Json found;
    host().waitFor(kGroupsPort, [&](const std::vector<std::string>& messages) {
      for (const auto& text : messages) {
        for (const auto& group : Json::parse(text)) {
          if (group["tag"] == "auto" && done(group)) {
            found = group;
            return true;
          }
        }
      }
      return false;
    });
    host().clear();
    return found;
  }

  HttpServer server{200, kBody};
  HttpServer checker{204, ""};
};

TEST_F(ProxyProtocols, ShadowsocksCarriesTcpAndUdpWithEachCipher) {
  for (const std::string method : {"aes-128-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"}) {
    ShadowsocksServer peer(dir, method, "ss-secret " + method);
    ASSERT_TRUE(peer.ready()) << peer.log();
    startCore({{"shadowsocks", "127.0.0.1", peer.port(), "ss-secret " + method, method, ""}});
    expectTraffic(method);
    EXPECT_EQ(udpEcho("datagram via " + method), "datagram via " + method);
    EXPECT_EQ(coreStop(), "");
  }
  EXPECT_EQ(server.requestHeads().size(), 9u);
}

TEST_F(ProxyProtocols, TrojanCarriesTcpAndResumesItsTlsSession) {
  ASSERT_EQ(coreOptions(options({{"bypass-lan", false}, {"connection-test-url", testUrl()}, {"log-level", "debug"}})),
            "");
  TrojanServer peer(dir, "tj-secret", freePort());
  ASSERT_TRUE(peer.ready()) << peer.log();
  startCore({{"trojan", "127.0.0.1", peer.port(), "tj-secret", "", "localhost"}});
  expectTraffic("trojan");
  // Later connections to the node skip the full handshake.
  EXPECT_TRUE(logged("(resumed)")) << boxLog();
}

TEST_F(ProxyProtocols, TrojanVerifiesTheCertificateUnlessInsecure) {
  TrojanServer peer(dir, "tj-secret", freePort());
  ASSERT_TRUE(peer.ready()) << peer.log();
  Json document = appDocument({{"trojan", "127.0.0.1", peer.port(), "tj-secret", "", "localhost"}});
  for (auto& outbound : document["outbounds"]) {
    if (outbound["type"] == "trojan") outbound["tls"]["insecure"] = false;
  }
  ASSERT_EQ(coreStart(writeConfig(document)), "");
  Client client(mixedPort);
  // Answered before the server is reached; the rejected handshake then ends
  // the connection without data.
  ASSERT_EQ(socks5Connect(client, "127.0.0.1", server.port()), 0);
  client.send(httpGet("test.local"));
  EXPECT_EQ(client.receiveAll(), "");
  EXPECT_NE(boxLog().find("certificate rejected: self-signed certificate"), std::string::npos) << boxLog();
  EXPECT_TRUE(server.requestHeads().empty());
}

// UDP through Trojan: one SOCKS5 association sends datagrams to two echo
// servers in turn, all over one TLS connection to the trojan server (one UDP
// associate request in its log); each answer names the echo server it came
// from. The largest datagram stays under the 8 KiB that trojan takes in one
// frame.
TEST_F(ProxyProtocols, TrojanCarriesUdpToSeveralDestinationsOverOneAssociation) {
  TrojanServer peer(dir, "tj-secret", freePort());
  ASSERT_TRUE(peer.ready()) << peer.log();
  startCore({{"trojan", "127.0.0.1", peer.port(), "tj-secret", "", "localhost"}});
  UdpEchoServer first, second;
  Client control(mixedPort);
  const std::uint16_t relayPort = socks5UdpAssociate(control);
  ASSERT_NE(relayPort, 0);
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const asio::ip::udp::endpoint relay(asio::ip::make_address("127.0.0.1"), relayPort);
  timeval timeout{10, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  std::string large(8000, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 31);
  const std::vector<std::pair<std::uint16_t, std::string>> datagrams = {
      {first.port(), "one"},
      {second.port(), "two"},
      {first.port(), std::string("\r\n\0\r\n", 5)},
      {second.port(), large},
      {first.port(), "last"},
  };
  for (const auto& [port, payload] : datagrams) {
    const std::string header = socksUdpHeader(port);
    socket.send_to(asio::buffer(header + payload), relay);
    std::string answer(65536, '\0');
    const ssize_t size = ::recv(socket.native_handle(), answer.data(), answer.size(), 0);
    ASSERT_GT(size, 0) << "no answer from port " << port << "\n" << boxLog() << peer.log();
    answer.resize(std::size_t(size));
    EXPECT_EQ(answer.substr(0, header.size()), header) << "the answer's source";
    EXPECT_TRUE(answer.substr(header.size()) == payload)
        << "port " << port << ": " << answer.size() - header.size() << " of " << payload.size() << " bytes";
  }
  const std::string log = peer.log();
  const std::string request = "requested UDP associate to 0.0.0.0:0";
  const auto at = log.find(request);
  EXPECT_NE(at, std::string::npos) << log;
  EXPECT_EQ(log.find(request, at + 1), std::string::npos) << "more than one association:\n" << log;
}

// A wrong password: trojan hands the connection to its fallback, which is not
// there, and closes it. The channel ends and says so; later datagrams of the
// association are dropped with the reason, not written to a dead connection.
TEST_F(ProxyProtocols, TrojanUdpChannelRefusedByTheServerEndsAndSaysSo) {
  TrojanServer peer(dir, "right", freePort());
  ASSERT_TRUE(peer.ready()) << peer.log();
  startCore({{"trojan", "127.0.0.1", peer.port(), "wrong", "", "localhost"}});
  UdpEchoServer echo;
  Client control(mixedPort);
  const std::uint16_t relayPort = socks5UdpAssociate(control);
  ASSERT_NE(relayPort, 0);
  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const asio::ip::udp::endpoint relay(asio::ip::make_address("127.0.0.1"), relayPort);
  socket.send_to(asio::buffer(socksUdpHeader(echo.port()) + "first"), relay);
  EXPECT_TRUE(logged("UDP: server closed the connection without answering")) << boxLog();
  socket.send_to(asio::buffer(socksUdpHeader(echo.port()) + "second"), relay);
  EXPECT_TRUE(logged("dropped: trojan: UDP channel ended")) << boxLog();
}

TEST_F(ProxyProtocols, GroupsMeasureRealDelaysThroughBothProtocols) {
  ShadowsocksServer ss(dir, "chacha20-ietf-poly1305", "ss-secret");
  TrojanServer trojan(dir, "tj-secret", freePort());
  ASSERT_TRUE(ss.ready()) << ss.log();
  ASSERT_TRUE(trojan.ready()) << trojan.log();
  startCore({{"trojan", "127.0.0.1", trojan.port(), "tj-secret", "", "localhost"},
             {"shadowsocks", "127.0.0.1", ss.port(), "ss-secret", "chacha20-ietf-poly1305", ""}});
  const Json group = urlTestAuto([](const Json& g) {
    return g["items"].size() == 2 && g["items"][0]["url-test-delay"] > 0 && g["items"][1]["url-test-delay"] > 0;
  });
  ASSERT_FALSE(group.is_null()) << boxLog();
  // Both members reached the checker through their servers.
  EXPECT_EQ(checker.requestHeads().size(), 2u);
  EXPECT_EQ(curlSocks(), kBody);
}

// A wrong password, a dead or a broken server: the client sees a closed connection, the
// engine logs it, and the next connection through a working node goes on.
// ss-server holds a connection that does not authenticate open (so that
// probes learn nothing) until the client goes away; the client gives up
// after clientWait seconds, and the core passes that on to the server.
TEST_F(ProxyProtocols, FailingNodesCloseTheConnectionCleanly) {
  ShadowsocksServer ss(dir, "aes-256-gcm", "right");
  TrojanServer trojan(dir, "right", freePort());
  ASSERT_TRUE(ss.ready()) << ss.log();
  ASSERT_TRUE(trojan.ready()) << trojan.log();
  const std::uint16_t dead = freePort();
  ScriptedServer garbage(std::string(300, '\xab'));
  // A whole salt, then the stream ends inside the first length block.
  ScriptedServer cut(std::string(40, '\xab'));
  ScriptedServer cutAndReset(std::string(40, '\xab'), true);
  struct Case {
    const char* name;
    Session node;
    int clientWait;
    std::string logged;
  };
  const std::vector<Case> cases = {
      {"ss wrong password", {"shadowsocks", "127.0.0.1", ss.port(), "wrong", "aes-256-gcm", ""}, 2,
       "server closed the connection without answering"},
      {"trojan wrong password", {"trojan", "127.0.0.1", trojan.port(), "wrong", "", "localhost"}, 20,
       "server closed the connection without answering"},
      {"ss dead server", {"shadowsocks", "127.0.0.1", dead, "right", "aes-256-gcm", ""}, 20,
       "via select/proxy-0 failed: connect to 127.0.0.1:" + std::to_string(dead)},
      {"trojan dead server", {"trojan", "127.0.0.1", dead, "right", "", "localhost"}, 20,
       "via select/proxy-0 failed: connect to 127.0.0.1:" + std::to_string(dead)},
      {"ss server answering garbage", {"shadowsocks", "127.0.0.1", garbage.port(), "right", "aes-256-gcm", ""},
       20, "chunk length does not authenticate"},
      {"ss server closing mid-chunk", {"shadowsocks", "127.0.0.1", cut.port(), "right", "aes-256-gcm", ""}, 20,
       "server closed mid-chunk"},
      {"ss server resetting mid-chunk",
       {"shadowsocks", "127.0.0.1", cutAndReset.port(), "right", "aes-256-gcm", ""}, 20,
       "server closed mid-chunk"},
  };
  for (const Case& c : cases) {
    // proxy-0 fails; proxy-1 works and is picked by the url test of "auto".
    const std::size_t logStart = boxLog().size();
    startCore({c.node, {"shadowsocks", "127.0.0.1", ss.port(), "right", "aes-256-gcm", ""}});
    EXPECT_EQ(curlSocks(c.clientWait), "") << c.name;
    EXPECT_TRUE(logged(c.logged, logStart)) << c.name << "\n" << boxLog().substr(logStart);
    const Json group = urlTestAuto([](const Json& g) { return g["selected"] == "proxy-1"; });
    EXPECT_EQ(group.value("selected", ""), "proxy-1") << c.name;
    EXPECT_EQ(curlSocks(), kBody) << c.name;
    EXPECT_EQ(coreStop(), "");
  }
}

}  // namespace
}  // namespace libcore_test

namespace libcore_test {
namespace {

// Megabytes both ways at once on three parallel connections, through each
// protocol to an echo server: every byte comes back, in order. Writes larger
// than the socket takes at once, reads that find many records waiting and
// connections that take turns on the engine's thread all happen here.
TEST_F(ProxyProtocols, BulkDataRoundTripsIntactOnParallelConnections) {
  TcpEchoServer echo;
  std::string payload(6 << 20, '\0');
  std::mt19937 random(7);
  for (char& byte : payload) byte = static_cast<char>(random());
  ShadowsocksServer ss(dir, "aes-128-gcm", "bulk-secret");
  TrojanServer trojan(dir, "bulk-secret", freePort());
  ASSERT_TRUE(ss.ready()) << ss.log();
  ASSERT_TRUE(trojan.ready()) << trojan.log();
  const std::vector<Session> nodes = {
      {"shadowsocks", "127.0.0.1", ss.port(), "bulk-secret", "aes-128-gcm", ""},
      {"trojan", "127.0.0.1", trojan.port(), "bulk-secret", "", "localhost"},
  };
  for (const Session& node : nodes) {
    startCore({node});
    std::vector<std::string> received(3);
    std::vector<std::thread> connections;
    for (std::string& back : received) {
      connections.emplace_back([&, &back = back] {
        Client client(mixedPort);
        if (socks5Connect(client, "127.0.0.1", echo.port()) != 0) return;
        std::thread writer([&] { client.send(payload); });
        back = client.receive(payload.size());
        writer.join();
      });
    }
    for (auto& connection : connections) connection.join();
    for (const std::string& back : received) {
      const auto mismatch = std::mismatch(back.begin(), back.end(), payload.begin());
      EXPECT_EQ(back.size(), payload.size()) << node.type;
      EXPECT_EQ(mismatch.first - back.begin(), static_cast<std::ptrdiff_t>(back.size()))
          << node.type << ": first difference";
    }
    EXPECT_EQ(coreStop(), "");
  }
}

// The region option through the real inbound: a stand-in database beside
// the core puts 127.0.0.0/9 in "CN", so 127.0.0.1 stands in for an address in
// the country and 127.128.0.1 for one outside it; each destination is a
// local server, reached either directly or through the Shadowsocks node.
// Names are decided by their top-level domain (the log shows the choice;
// they do not resolve here).
TEST_F(ProxyProtocols, RegionRoutingSendsTheRegionDirectAndTheRestThroughTheNode) {
  if (!haveCurl()) GTEST_FAIL() << "curl is not installed";
  writeCountryDatabase(dir / "GeoIP.dat", {0, 1, 1, 1, 1, 1, 1, 1, 0}, "CN");
  ScriptedServer outside("HTTP/1.0 200 OK\r\nContent-Length: 7\r\n\r\noutside", false, "127.128.0.1");
  ShadowsocksServer node(dir, "aes-256-gcm", "region-secret");
  ASSERT_TRUE(node.ready()) << node.log();

  struct Case {
    std::string host;
    std::uint16_t port;
    const char* body;    // what the destination answers ("" when it cannot be reached here)
    const char* fast;    // the outbound in region "cn"
    const char* secure;  // the outbound in region "other"
  };
  const std::vector<Case> cases = {
      {"127.0.0.1", server.port(), "", "bypass", "select"},
      {"127.128.0.1", outside.port(), "outside", "select", "select"},
      {"www.example.cn", 80, "", "bypass", "select"},
      {"example.com", 80, "", "select", "select"},
  };
  for (const char* region : {"cn", "other"}) {
    ASSERT_EQ(coreOptions(options({{"bypass-lan", false}, {"region", region}, {"connection-test-url", testUrl()}})),
              "");
    startCore({{"shadowsocks", "127.0.0.1", node.port(), "region-secret", "aes-256-gcm", ""}});
    for (const Case& c : cases) {
      const std::string target = c.host + ":" + std::to_string(c.port);
      const std::size_t from = boxLog().size();
      const std::string body = runCommand("curl -s --max-time 5 --socks5-hostname 127.0.0.1:" +
                                          std::to_string(mixedPort) + " http://" + target + "/");
      const std::string expected = std::string(region) == "cn" ? c.fast : c.secure;
      EXPECT_TRUE(logged("to " + target + " via " + expected, from)) << region << " " << target << "\n" << boxLog();
      if (c.host == "127.0.0.1") {
        EXPECT_EQ(body, kBody) << region << " " << target;
      } else if (*c.body) {
        EXPECT_EQ(body, c.body) << region << " " << target;
      }
    }
    EXPECT_EQ(coreStop(), "");
  }
  // 127.0.0.1 was reached in both modes: directly, then through the node.
  EXPECT_EQ(server.requestHeads().size(), 2u);
}

}  // namespace
}  // namespace libcore_test
