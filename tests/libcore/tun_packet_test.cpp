// What the tunnel inbound reads from packets before lwIP or the UDP sessions
// see them, and the host names it sniffs from a connection's first bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tun/ip_packet.h"
#include "tun/sniffer.h"

namespace {

using libcore::Ipv4Packet;

std::vector<unsigned char> bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(TunPackets, AUdpDatagramBuiltHereReadsBackWithValidChecksums) {
  const auto payload = bytes("hello tunnel");
  const auto packet = libcore::buildUdpPacket(0x0A580001, 9090, 0xAC130001, 40000, payload);
  const auto parsed = Ipv4Packet::parse(packet);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->protocol, Ipv4Packet::kUdp);
  EXPECT_EQ(libcore::ipv4Text(parsed->source), "10.88.0.1");
  EXPECT_EQ(libcore::ipv4Text(parsed->destination), "172.19.0.1");
  EXPECT_EQ(parsed->sourcePort, 9090);
  EXPECT_EQ(parsed->destinationPort, 40000);
  EXPECT_EQ(std::string(packet.begin() + static_cast<long>(parsed->payloadOffset), packet.end()), "hello tunnel");
  // A correct checksum sums (with itself) to all ones.
  EXPECT_EQ(libcore::checksumFinish(libcore::checksumAdd(0, {packet.data(), 20})), 0);
  std::uint32_t pseudo = libcore::checksumAdd(0, {packet.data() + 12, 8}) + Ipv4Packet::kUdp + 8 + payload.size();
  EXPECT_EQ(libcore::checksumFinish(libcore::checksumAdd(pseudo, {packet.data() + 20, packet.size() - 20})), 0);
  // Too large for one datagram: nothing is built.
  EXPECT_TRUE(libcore::buildUdpPacket(1, 1, 2, 2, std::vector<unsigned char>(70000)).empty());
}

TEST(TunPackets, MalformedAndPartialPacketsAreRefusedOrLeftUnread) {
  auto good = libcore::buildUdpPacket(0x01020304, 53, 0x05060708, 5353, bytes("x"));
  struct Case {
    const char* what;
    std::vector<unsigned char> packet;
    bool parses;
  };
  std::vector<Case> cases;
  cases.push_back({"whole", good, true});
  cases.push_back({"shorter than a header", {good.begin(), good.begin() + 10}, false});
  auto v6 = good;
  v6[0] = 0x60;
  cases.push_back({"IPv6", v6, false});
  auto longer = good;
  longer[3] = 0xff;  // total length beyond what was read
  cases.push_back({"length beyond the data", longer, false});
  auto badUdp = good;
  badUdp[24] = 0x7f;  // UDP length beyond the packet
  cases.push_back({"UDP length beyond the packet", badUdp, false});
  auto ihl = good;
  ihl[0] = 0x44;  // header shorter than 20 bytes
  cases.push_back({"short header length", ihl, false});
  for (const Case& c : cases) {
    EXPECT_EQ(Ipv4Packet::parse(c.packet).has_value(), c.parses) << c.what;
  }
  auto fragment = good;
  fragment[6] = 0x20;  // more fragments
  const auto parsed = Ipv4Packet::parse(fragment);
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->fragment);
  EXPECT_EQ(parsed->destinationPort, 0);  // a fragment's ports are not read
}

// A ClientHello for `host` with the usual extensions around server_name.
std::vector<unsigned char> clientHello(const std::string& host) {
  std::vector<unsigned char> sni = {0x00, 0x00};
  const std::size_t list = host.size() + 3;
  const std::size_t ext = list + 2;
  sni.insert(sni.end(), {static_cast<unsigned char>(ext >> 8), static_cast<unsigned char>(ext),
                         static_cast<unsigned char>(list >> 8), static_cast<unsigned char>(list), 0x00,
                         static_cast<unsigned char>(host.size() >> 8), static_cast<unsigned char>(host.size())});
  sni.insert(sni.end(), host.begin(), host.end());
  std::vector<unsigned char> extensions = {0x00, 0x0b, 0x00, 0x02, 0x01, 0x00};  // ec_point_formats
  extensions.insert(extensions.end(), sni.begin(), sni.end());
  std::vector<unsigned char> body = {0x03, 0x03};
  body.insert(body.end(), 32, 0x11);                       // random
  body.insert(body.end(), {0x00});                         // session id
  body.insert(body.end(), {0x00, 0x02, 0x13, 0x01});       // cipher suites
  body.insert(body.end(), {0x01, 0x00});                   // compression
  body.push_back(static_cast<unsigned char>(extensions.size() >> 8));
  body.push_back(static_cast<unsigned char>(extensions.size()));
  body.insert(body.end(), extensions.begin(), extensions.end());
  std::vector<unsigned char> handshake = {0x01, 0x00, static_cast<unsigned char>(body.size() >> 8),
                                          static_cast<unsigned char>(body.size())};
  handshake.insert(handshake.end(), body.begin(), body.end());
  std::vector<unsigned char> record = {0x16, 0x03, 0x01, static_cast<unsigned char>(handshake.size() >> 8),
                                       static_cast<unsigned char>(handshake.size())};
  record.insert(record.end(), handshake.begin(), handshake.end());
  return record;
}

TEST(TunSniffing, HostNamesFromTlsAndHttpAndNothingFromTheRest) {
  struct Case {
    const char* what;
    std::vector<unsigned char> data;
    std::optional<std::string> host;
    bool complete;
  };
  const auto hello = clientHello("Video.Example.COM");
  const std::vector<Case> cases = {
      {"TLS", hello, "video.example.com", true},
      {"TLS cut short", {hello.begin(), hello.begin() + 60}, std::nullopt, false},
      {"HTTP", bytes("GET / HTTP/1.1\r\nUser-Agent: x\r\nHost: www.example.org:8080\r\n\r\n"), "www.example.org", true},
      {"HTTP head cut short", bytes("GET / HTTP/1.1\r\nUser-Agent: x\r\n"), std::nullopt, false},
      {"HTTP without Host", bytes("GET / HTTP/1.0\r\n\r\n"), std::nullopt, true},
      {"HTTP with an IPv6 literal", bytes("GET / HTTP/1.1\r\nHost: [::1]:80\r\n\r\n"), std::nullopt, true},
      {"a name with spaces", bytes("GET / HTTP/1.1\r\nHost: bad name\r\n\r\n"), std::nullopt, true},
      {"SSH banner", bytes("SSH-2.0-OpenSSH_9.2\r\n"), std::nullopt, true},
      {"nothing yet", {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    const auto result = libcore::sniffHost(c.data);
    EXPECT_EQ(result.host, c.host) << c.what;
    EXPECT_EQ(result.complete, c.complete) << c.what;
  }
}

}  // namespace
