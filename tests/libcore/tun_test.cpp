// The tunnel inbound in network namespaces of the test's own: the core runs
// in the client namespace with a TUN device taking the default route, set up
// by the tunnel helper beside the test (as root, it needs no capability); the
// node (ss-server) and the servers an application wants are on the far side.
// Applications that know nothing of proxies (curl, a plain UDP socket) reach
// the far side through the node: the servers see the node's address, not the
// client's.

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "config/core_options.h"
#include "app_document.h"
#include "country_database.h"
#include "netns.h"
#include "peer_process.h"
#include "box_logger.h"
#include "proxy_engine.h"
#include <fstream>
#include <iostream>
#include <sstream>
#include "test_support.h"
#include "tun/ip_packet.h"

namespace libcore_test {
namespace {

using libcore::CoreOptions;
using libcore::ProxyEngine;

// TCP on 8080 answers an HTTP request with the peer's address; UDP on 9090
// echoes with the peer's address in front.
constexpr const char* kFarServers = R"PY(
import socket, sys, threading
host = sys.argv[1]
def tcp():
    s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, 8080)); s.listen(16)
    while True:
        c, peer = s.accept()
        threading.Thread(target=answer, args=(c, peer), daemon=True).start()
def answer(c, peer):
        try:
            request = c.recv(65536)
            if request.startswith(b"GET /big"):
                # 256 MiB for the download benchmark.
                block = bytes(4 << 20)
                c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: " + str(64 * len(block)).encode() + b"\r\n\r\n")
                for _ in range(64):
                    c.sendall(block)
                return
            body = ("peer=" + peer[0]).encode()
            c.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: " + str(len(body)).encode() + b"\r\n\r\n" + body)
        finally:
            c.close()
def udp():
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind((host, 9090))
    while True:
        data, peer = s.recvfrom(65536)
        s.sendto(("peer=" + peer[0] + ";").encode() + data, peer)
def dns():
    # Every A question is answered with the target's address; names logged.
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind((sys.argv[2], 53))
    while True:
        query, peer = s.recvfrom(4096)
        at = 12; labels = []
        while query[at]:
            labels.append(query[at + 1:at + 1 + query[at]].decode()); at += 1 + query[at]
        qtype = query[at + 1:at + 3]; end = at + 5
        print("dns " + ".".join(labels), flush=True)
        answers = b"\x00\x01" if qtype == b"\x00\x01" else b"\x00\x00"
        reply = query[:2] + b"\x81\x80" + query[4:6] + answers + b"\x00\x00\x00\x00" + query[12:end]
        if qtype == b"\x00\x01":
            reply += b"\xc0\x0c\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04" + socket.inet_aton(host)
        s.sendto(reply, peer)
threading.Thread(target=udp, daemon=True).start()
threading.Thread(target=dns, daemon=True).start()
tcp()
)PY";

std::string readText(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class Tunnel : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = NetnsPair::unavailable(); !why.empty()) GTEST_SKIP() << why;
    dir = std::filesystem::temp_directory_path() / ("libcore-tun-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    netns = std::make_unique<NetnsPair>();
    ASSERT_TRUE(netns->ok) << "the namespaces could not be set up";
    writeFile(dir / "far.py", kFarServers);
    servers = std::make_unique<PeerProcess>(
        std::vector<std::string>{"/usr/bin/env", "ip", "netns", "exec", netns->far, "python3",
                                 (dir / "far.py").string(), NetnsPair::kTargetAddress,
                                 NetnsPair::kFarAddress},
        dir / "far.log");
    ssPort = 8388;
    node = std::make_unique<PeerProcess>(
        std::vector<std::string>{"/usr/bin/env", "ip", "netns", "exec", netns->far, "ss-server", "-s",
                                 NetnsPair::kFarAddress, "-p", std::to_string(ssPort), "-k", "tun-secret", "-m",
                                 "aes-256-gcm", "-u", "-v"},
        dir / "ss-server.log");
    const Certificate certificate = makeSelfSignedCertificate(dir);
    const Json trojanConfig = {
        {"run_type", "server"}, {"local_addr", NetnsPair::kFarAddress}, {"local_port", kTrojanPort},
        {"remote_addr", "127.0.0.1"}, {"remote_port", 1}, {"password", {"tun-secret"}}, {"log_level", 1},
        {"ssl", {{"cert", certificate.cert.string()}, {"key", certificate.key.string()}}}};
    writeFile(dir / "trojan.json", trojanConfig.dump());
    trojan = std::make_unique<PeerProcess>(
        std::vector<std::string>{"/usr/bin/env", "ip", "netns", "exec", netns->far, "trojan", "-c",
                                 (dir / "trojan.json").string()},
        dir / "trojan.log");
    ASSERT_TRUE(netns->enter(dir));
    ASSERT_TRUE(waitFor([&] { return tcpReachable(NetnsPair::kFarAddress, ssPort); }));
    ASSERT_TRUE(waitFor([&] { return tcpReachable(NetnsPair::kFarAddress, kTrojanPort); }));
    ASSERT_TRUE(waitFor([&] { return tcpReachable(NetnsPair::kTargetAddress, 8080); }));
  }
  void TearDown() override {
    engine.reset();
    node.reset();
    trojan.reset();
    servers.reset();
    netns.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  static bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }
  static bool tcpReachable(const std::string& host, std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
  }
  // One datagram to host:port and its answer ("" after a second without).
  static std::string udpExchange(const std::string& host, std::uint16_t port, const std::string& payload) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    ::sendto(fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    char buffer[2048];
    const ssize_t size = ::recv(fd, buffer, sizeof buffer, 0);
    ::close(fd);
    return size > 0 ? std::string(buffer, static_cast<std::size_t>(size)) : std::string();
  }

  // The links, rules and routes of the client namespace, as the tunnel could
  // leave them behind (without IPv6 link-local entries, which the kernel adds
  // to a new link in its own time).
  static std::string routing() {
    return NetnsPair::output("ip -o link show; ip rule show; ip -6 rule show; ip route show table all | grep -v fe80::");
  }
  std::string boxLog() const { return readText(dir / "box.log"); }
  std::string curl(const std::string& url) { return NetnsPair::output("curl -s --max-time 8 " + url); }

  // The node: "shadowsocks" (ss-server) or "trojan".
  void startCore(const Json& extraOptions = Json::object(), const std::string& protocol = "shadowsocks") {
    Json document = protocol == "trojan"
                        ? appDocument({{"trojan", NetnsPair::kFarAddress, kTrojanPort, "tun-secret", "", "localhost"}})
                        : appDocument({{"shadowsocks", NetnsPair::kFarAddress, ssPort, "tun-secret", "aes-256-gcm", ""}});
    Json record = {{"enable-tun", true}, {"set-system-proxy", false}, {"mixed-port", freePort()},
                   {"url-test-interval", 0}, {"log-level", "debug"}, {"direct-dns-address", NetnsPair::kFarAddress}};
    for (const auto& [key, value] : extraOptions.items()) record[key] = value;
    CoreOptions options = CoreOptions::fromJsonText(record.dump());
    libcore::GeoIpFiles geo;
    geo.v4 = (dir / "GeoIP.dat").string();
    geo.v6 = (dir / "GeoIPv6.dat").string();
    engine = std::make_unique<ProxyEngine>(libcore::Json::parse(document.dump()), options, nullptr, geo);
    engine->setWorkingDirectory(dir.string());
    libcore::BoxLogger::instance().openFile(dir / "box.log");
    libcore::BoxLogger::instance().setLevel(libcore::LogLevel::Debug);
    engine->start();
  }

  std::filesystem::path dir;
  std::unique_ptr<NetnsPair> netns;
  std::unique_ptr<PeerProcess> servers;
  std::unique_ptr<PeerProcess> node;
  std::unique_ptr<PeerProcess> trojan;
  static constexpr std::uint16_t kTrojanPort = 8443;
  std::uint16_t ssPort = 0;
  std::unique_ptr<ProxyEngine> engine;
};

TEST_F(Tunnel, AnApplicationThatKnowsNoProxyReachesTheFarSideThroughTheNodeOverTcpAndUdp) {
  const std::string before = routing();
  // Without the tunnel the far side sees the client itself.
  EXPECT_EQ(curl("http://10.88.0.1:8080/"), "peer=10.77.0.1");

  startCore();
  EXPECT_EQ(curl("http://10.88.0.1:8080/"), "peer=10.88.0.1");
  EXPECT_EQ(udpExchange(NetnsPair::kTargetAddress, 9090, "ping"), "peer=10.88.0.1;ping");
  EXPECT_EQ(udpExchange(NetnsPair::kTargetAddress, 9090, "again"), "peer=10.88.0.1;again");
  // The core's own connection to the node went around the tunnel, although
  // the tunnel takes every route (strict).
  EXPECT_EQ(boxLog().find("to 10.77.0.2:"), std::string::npos) << boxLog();

  engine.reset();
  EXPECT_EQ(routing(), before);
  EXPECT_EQ(curl("http://10.88.0.1:8080/"), "peer=10.77.0.1");
}

// A core killed while its tunnel is up: the helper sees it go and removes
// the tunnel. Both killed: the next start removes what the record names.
TEST_F(Tunnel, AKilledCoreLeavesTheHostAsItWas) {
  const std::string before = routing();
  for (const bool helperToo : {false, true}) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      try {
        startCore();
      } catch (...) {
        ::_exit(3);
      }
      const char ok = 1;
      [[maybe_unused]] const auto written = ::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    ASSERT_EQ(::read(ready[0], &ok, 1), 1) << "the core did not start in the child";
    ::close(ready[0]);
    EXPECT_NE(routing(), before);
    if (helperToo) NetnsPair::run("pkill -KILL -P " + std::to_string(child));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    if (!helperToo) {
      EXPECT_TRUE(waitFor([&] { return routing() == before; })) << routing();
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_NE(routing(), before) << "nothing was left to clean up";
    EXPECT_TRUE(std::filesystem::exists(dir / "tun.record"));
    startCore();
    EXPECT_EQ(curl("http://10.88.0.1:8080/"), "peer=10.88.0.1") << boxLog();
    engine.reset();
    EXPECT_EQ(routing(), before);
    EXPECT_FALSE(std::filesystem::exists(dir / "tun.record"));
  }
}

// Names: the resolver's queries go into the tunnel and are answered by the
// core's DNS (the far side's server, reached around the tunnel); the
// connections carry addresses only, and the names sniffed from them decide
// as the mixed inbound's names do. The region rule decides by address.
TEST_F(Tunnel, SniffedNamesAndTheRegionDecideAsForTheMixedInbound) {
  startCore({{"rules", Json::array({Json{{"domains", "full:direct.test"}, {"outbound", "bypass"}}})}});
  EXPECT_EQ(curl("http://proxied.test:8080/"), "peer=10.88.0.1") << boxLog();
  EXPECT_EQ(curl("http://direct.test:8080/"), "peer=10.77.0.1") << boxLog();
  EXPECT_NE(servers->log().find("dns proxied.test"), std::string::npos) << servers->log();
  EXPECT_NE(boxLog().find("to direct.test:8080 via bypass"), std::string::npos) << boxLog();
  engine.reset();

  // 10.88.0.0/16 in the region: direct in "cn", through the node otherwise.
  writeCountryDatabase(dir / "GeoIP.dat", {0, 0, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 1, 0, 0, 0}, "CN");
  startCore({{"region", "cn"}});
  EXPECT_EQ(curl("http://10.88.0.1:8080/"), "peer=10.77.0.1") << boxLog();
  EXPECT_EQ(udpExchange(NetnsPair::kTargetAddress, 9090, "cn"), "peer=10.77.0.1;cn");
  engine.reset();
  startCore({{"region", "other"}});
  EXPECT_EQ(curl("http://10.88.0.1:8080/"), "peer=10.88.0.1") << boxLog();
  EXPECT_EQ(udpExchange(NetnsPair::kTargetAddress, 9090, "other"), "peer=10.88.0.1;other");
}

// Benchmark (scripts/bench-tun; never run by ctest): a 256 MiB download
// from the far side directly, through the mixed inbound and through the
// tunnel, and UDP echo round trips directly and through the tunnel, all with
// the Shadowsocks node. One line per figure, with the ratios.
TEST_F(Tunnel, DISABLED_Throughput) {
  auto download = [&](const std::string& extra) {
    const std::string speed =
        NetnsPair::output("curl -s -o /dev/null --max-time 120 -w '%{speed_download}' " + extra + " http://10.88.0.1:8080/big");
    return speed.empty() ? 0.0 : std::stod(speed) / (1024 * 1024);
  };
  // One socket, as a game keeps one: the first exchange opens the session.
  auto roundTrips = [&](int count) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(9090);
    ::inet_pton(AF_INET, NetnsPair::kTargetAddress, &address.sin_addr);
    ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    char buffer[256];
    auto exchange = [&] { return ::send(fd, "rtt", 3, 0) == 3 && ::recv(fd, buffer, sizeof buffer, 0) > 0; };
    exchange();
    const auto start = std::chrono::steady_clock::now();
    int answered = 0;
    for (int i = 0; i < count; ++i) answered += exchange();
    ::close(fd);
    const double micros =
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count() / count;
    return std::make_pair(micros, answered);
  };
  const double direct = download("");
  const auto [directRtt, directAnswered] = roundTrips(2000);
  startCore();
  const std::uint16_t port = engine->mixedPort();
  const double mixed = download("--socks5-hostname 127.0.0.1:" + std::to_string(port));
  const double tunnel = download("");
  const auto [tunnelRtt, tunnelAnswered] = roundTrips(2000);
  std::printf("tun download: direct %.0f MiB/s, mixed inbound %.0f MiB/s, tunnel %.0f MiB/s; tunnel/direct %.2f, tunnel/mixed %.2f\n",
              direct, mixed, tunnel, tunnel / direct, tunnel / mixed);
  std::printf("tun udp echo: direct %.0f us, tunnel %.0f us per round trip (%d/%d and %d/%d answered); tunnel/direct %.2f\n",
              directRtt, tunnelRtt, directAnswered, 2000, tunnelAnswered, 2000, tunnelRtt / directRtt);
  EXPECT_GT(tunnel, 0);
}

}  // namespace
}  // namespace libcore_test
