#include <asio.hpp>

#include <chrono>
#include <filesystem>
#include <thread>

#if defined(__linux__)
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include "core_fixture.h"

namespace libcore_test {
namespace {

// A running core with the app's document; LAN targets go direct, the host
// "blocked.test" is blocked by an option rule, and everything else goes to
// the selector, whose shadowsocks/trojan servers (*.example.net) are not
// reachable here.
class Traffic : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    ASSERT_EQ(coreOptions(options(
                  {{"rules", Json::array({Json{{"domains", "full:blocked.test"}, {"outbound", "block"}}})}})),
              "");
    ASSERT_EQ(coreStart(writeConfig(twoSessionDocument())), "");
  }

  HttpServer server{200, "hello through the core"};
};

TEST_F(Traffic, Socks5ConnectReachesTheServer) {
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    Client client(mixedPort);
    ASSERT_EQ(socks5Connect(client, host, server.port()), 0) << host;
    client.send(httpGet("test.local", "/socks"));
    EXPECT_EQ(bodyOf(client.receiveAll()), "hello through the core") << host;
  }
  EXPECT_EQ(server.requestHeads().size(), 2u);
}

TEST_F(Traffic, Socks5BytesSentWithTheRequestAreForwarded) {
  // An eager client: the request and its first payload in one segment,
  // before the reply.
  Client client(mixedPort);
  client.send(std::string("\x05\x01\x00", 3));
  ASSERT_EQ(client.receive(2), std::string("\x05\x00", 2));
  std::string request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
  request += static_cast<char>(server.port() >> 8);
  request += static_cast<char>(server.port() & 0xff);
  client.send(request + httpGet("test.local"));
  EXPECT_EQ(client.receive(10).substr(0, 2), std::string("\x05\x00", 2));
  EXPECT_EQ(bodyOf(client.receiveAll()), "hello through the core");
}

TEST_F(Traffic, HttpConnectTunnels) {
  Client client(mixedPort);
  client.send("CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1\r\nHost: x\r\n\r\n" +
              httpGet("test.local", "/tunnel"));
  EXPECT_EQ(client.receiveUntil("\r\n\r\n"), "HTTP/1.1 200 Connection established\r\n\r\n");
  EXPECT_EQ(bodyOf(client.receiveAll()), "hello through the core");
}

TEST_F(Traffic, HttpConnectHeadArrivingAByteAtATimeIsRead) {
  // Each byte in a segment of its own: the blank line ending the head is
  // split across reads at every position.
  Client client(mixedPort);
  const std::string head = "CONNECT 127.0.0.1:" + std::to_string(server.port()) + " HTTP/1.1\r\nHost: x\r\n\r\n";
  for (char byte : head) {
    client.send(std::string(1, byte));
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(client.receiveUntil("\r\n\r\n"), "HTTP/1.1 200 Connection established\r\n\r\n");
  client.send(httpGet("test.local", "/tunnel"));
  EXPECT_EQ(bodyOf(client.receiveAll()), "hello through the core");
}

TEST_F(Traffic, HttpAbsoluteUriIsForwardedInOriginForm) {
  Client client(mixedPort);
  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  client.send("GET http://" + authority + "/page?q=1 HTTP/1.1\r\nHost: " + authority +
              "\r\nProxy-Connection: keep-alive\r\nX-Test: yes\r\n\r\n");
  EXPECT_EQ(bodyOf(client.receiveAll()), "hello through the core");
  ASSERT_EQ(server.requestHeads().size(), 1u);
  EXPECT_EQ(server.requestHeads()[0], "GET /page?q=1 HTTP/1.1\r\nHost: " + authority +
                                          "\r\nX-Test: yes\r\nConnection: close\r\n\r\n");
}

TEST_F(Traffic, BlockedDestinationIsRefusedAndClosed) {
  {
    Client client(mixedPort);
    EXPECT_EQ(socks5Connect(client, "blocked.test", 80), 0x02);
    EXPECT_EQ(client.receiveAll(), "");
  }
  Client client(mixedPort);
  client.send("GET http://blocked.test/ HTTP/1.1\r\nHost: blocked.test\r\n\r\n");
  EXPECT_EQ(client.receiveUntil("\r\n"), "HTTP/1.1 403 Forbidden\r\n");
}

TEST_F(Traffic, FailedRouteIsLoggedAndOthersGoOn) {
  {
    // The route goes to a proxy server, so the client is answered before the
    // server is reached; it cannot be, and the connection ends without data.
    Client client(mixedPort);
    EXPECT_EQ(socks5Connect(client, "example.test", 443), 0);
    EXPECT_EQ(client.receiveAll(), "");
  }
  Client client(mixedPort);
  ASSERT_EQ(socks5Connect(client, "127.0.0.1", server.port()), 0);
  client.send(httpGet("test.local"));
  EXPECT_EQ(bodyOf(client.receiveAll()), "hello through the core");
  EXPECT_NE(readFile(dir / "box.log").find("connection to example.test:443 via select/proxy-0 failed"),
            std::string::npos);
}

TEST_F(Traffic, MalformedRequestsGetAnAnswer) {
  struct Case {
    std::string request;
    std::string statusLine;
  };
  for (const Case& c : {Case{"GET /relative HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
                        Case{"CONNECT nowhere HTTP/1.1\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"},
                        Case{"garbage\r\n\r\n", "HTTP/1.1 400 Bad Request\r\n"}}) {
    Client client(mixedPort);
    client.send(c.request);
    EXPECT_EQ(client.receiveUntil("\r\n"), c.statusLine) << c.request;
  }
}

TEST_F(Traffic, CurlThroughBothProtocols) {
  if (!haveCurl()) GTEST_SKIP() << "curl is not installed";
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/curl";
  const std::string proxy = "127.0.0.1:" + std::to_string(mixedPort);
  EXPECT_EQ(runCommand("curl -s --max-time 20 --socks5-hostname " + proxy + " " + url),
            "hello through the core");
  EXPECT_EQ(runCommand("curl -s --max-time 20 -x http://" + proxy + " " + url), "hello through the core");
  EXPECT_EQ(runCommand("curl -s --max-time 20 -p -x http://" + proxy + " " + url),
            "hello through the core");
}

TEST_F(Traffic, Socks5UdpAssociateRelaysDatagrams) {
  UdpEchoServer echo;
  Client control(mixedPort);
  const std::uint16_t relayPort = socks5UdpAssociate(control);
  ASSERT_NE(relayPort, 0);

  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string datagram = socksUdpHeader(echo.port()) + "ping";
  const asio::ip::udp::endpoint relay(asio::ip::make_address("127.0.0.1"), relayPort);
  socket.send_to(asio::buffer(datagram), relay);

  timeval timeout{20, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::array<char, 512> answer{};
  asio::ip::udp::endpoint from;
  const std::size_t size = socket.receive_from(asio::buffer(answer), from);
  EXPECT_EQ(std::string(answer.data(), size), datagram);
}

// Routing rules are outside input, and routing runs on the engine's one I/O thread. A
// backtracking matcher takes from seconds to years to find that these expressions do not match a
// long run of one letter; here they come first, a last rule blocks the name, and the refusal must
// come back at once over every protocol of the mixed inbound.
TEST_F(Traffic, DomainExpressionsDoNotHoldUpTheRoutingOfALongHostName) {
  const std::string longHost = std::string(56, 'a') + ".com";  // 60 characters
  Json rules = Json::array();
  for (const char* pattern : {"(a|a)*b", ".*.*.*.*.*.*x", "(a*)*b"}) {
    rules.push_back(Json{{"domains", std::string("regexp:") + pattern}, {"outbound", "block"}});
  }
  rules.push_back(Json{{"domains", "full:" + longHost}, {"outbound", "block"}});
  coreStop();
  ASSERT_EQ(coreOptions(options({{"rules", rules}})), "");
  ASSERT_EQ(coreStart(writeConfig(twoSessionDocument())), "");
  EXPECT_EQ(readFile(dir / "box.log").find("rule never matches"), std::string::npos);

  struct Case {
    const char* protocol;
    std::string request;  // empty: SOCKS5
    std::string reply;
  };
  const std::string forbidden = "HTTP/1.1 403 Forbidden\r\n";
  for (const Case& c :
       {Case{"SOCKS5 CONNECT", "", "2"},
        Case{"HTTP CONNECT", "CONNECT " + longHost + ":443 HTTP/1.1\r\nHost: " + longHost + ":443\r\n\r\n", forbidden},
        Case{"HTTP GET", "GET http://" + longHost + "/ HTTP/1.1\r\nHost: " + longHost + "\r\n\r\n", forbidden}}) {
    Client client(mixedPort);
    // A hang check: the decision takes microseconds; the bound leaves room for a sanitizer build.
    const auto start = std::chrono::steady_clock::now();
    if (c.request.empty()) {
      EXPECT_EQ(std::to_string(socks5Connect(client, longHost, 443)), c.reply) << c.protocol;
    } else {
      client.send(c.request);
      EXPECT_EQ(client.receiveUntil("\r\n"), c.reply) << c.protocol;
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << c.protocol;
  }
}

#if defined(__linux__)
// The engine runs in this process, so the sockets it accepted are among ours:
// the connected ones whose local port is the mixed port.
std::vector<int> acceptedSockets(std::uint16_t port) {
  std::vector<int> found;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = -1;
    try {
      fd = std::stoi(entry.path().filename().string());
    } catch (const std::exception&) {
      continue;
    }
    sockaddr_storage local{};
    sockaddr_storage peer{};
    socklen_t localSize = sizeof local;
    socklen_t peerSize = sizeof peer;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
        local.ss_family != AF_INET ||
        ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0) {
      continue;
    }
    if (ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) == port) found.push_back(fd);
  }
  return found;
}

// Loopback clients get the local hop's tuning whether the inbound listens on
// loopback only (inherited from the listener) or for the LAN too (set per
// connection).
TEST_F(Traffic, LoopbackClientsGetTheLocalHopTuning) {
  for (const bool lan : {false, true}) {
    coreStop();
    ASSERT_EQ(coreOptions(options({{"allow-connection-from-lan", lan}})), "");
    ASSERT_EQ(coreStart(writeConfig(twoSessionDocument())), "");
    Client client(mixedPort);
    ASSERT_EQ(socks5Connect(client, "127.0.0.1", server.port()), 0) << "LAN " << lan;
    const auto sockets = acceptedSockets(mixedPort);
    ASSERT_EQ(sockets.size(), 1u) << "LAN " << lan;
    std::array<char, 16> name{};
    socklen_t size = name.size();
    ASSERT_EQ(::getsockopt(sockets[0], IPPROTO_TCP, TCP_CONGESTION, name.data(), &size), 0);
    EXPECT_STREQ(name.data(), "reno") << "LAN " << lan;
    int sendBuffer = 0;
    size = sizeof sendBuffer;
    ASSERT_EQ(::getsockopt(sockets[0], SOL_SOCKET, SO_SNDBUF, &sendBuffer, &size), 0);
    EXPECT_LE(sendBuffer, 1 << 20) << "LAN " << lan;
  }
}
#endif

}  // namespace
}  // namespace libcore_test
