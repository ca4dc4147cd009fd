#include <asio.hpp>

#include "core_fixture.h"

namespace libcore_test {
namespace {

// The app's document with port 53 routed to its DNS outbound: queries sent
// through the mixed inbound are answered by the core from the system
// resolver, over a SOCKS5/HTTP tunnel (DNS over TCP) and over SOCKS5 UDP.
class DnsOutbound : public CoreFixture {
 protected:
  void SetUp() override {
    CoreFixture::SetUp();
    Json document = twoSessionDocument();
    document["route"] = Json{{"rules", Json::array({Json{{"port", 53}, {"outbound", "dns-out"}}})}};
    ASSERT_EQ(coreStart(writeConfig(document)), "");
  }

  // A query with id 0x0102 and RD for name ("a.b" form) and type.
  static std::string query(const std::string& name, std::uint16_t type) {
    std::string bytes("\x01\x02\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    std::size_t start = 0;
    while (start <= name.size()) {
      const auto end = std::min(name.find('.', start), name.size());
      bytes += static_cast<char>(end - start);
      bytes += name.substr(start, end - start);
      start = end + 1;
    }
    bytes += '\0';
    bytes += static_cast<char>(type >> 8);
    bytes += static_cast<char>(type & 0xff);
    bytes += std::string("\x00\x01", 2);
    return bytes;
  }

  static int rcode(const std::string& answer) { return answer.size() > 3 ? answer[3] & 0x0f : -1; }
  static int answerCount(const std::string& answer) {
    return answer.size() > 7 ? (static_cast<unsigned char>(answer[6]) << 8) | static_cast<unsigned char>(answer[7])
                             : -1;
  }
  static bool carries(const std::string& answer, const std::string& rdata) {
    return answer.find(rdata) != std::string::npos;
  }

  static std::string framed(const std::string& message) {
    std::string bytes;
    bytes += static_cast<char>(message.size() >> 8);
    bytes += static_cast<char>(message.size() & 0xff);
    return bytes + message;
  }

  static std::string readFramed(Client& client) {
    const std::string length = client.receive(2);
    if (length.size() != 2) return {};
    return client.receive((static_cast<unsigned char>(length[0]) << 8) | static_cast<unsigned char>(length[1]));
  }
};

TEST_F(DnsOutbound, AnswersQueriesOverTcp) {
  Client client(mixedPort);
  ASSERT_EQ(socks5Connect(client, "127.0.0.1", 53), 0);
  // Two queries in one write; the answers come in order.
  client.send(framed(query("localhost", 1)) + framed(query("localhost", 15)));

  const std::string a = readFramed(client);
  EXPECT_EQ(a.substr(0, 4), std::string("\x01\x02\x81\x80", 4));
  EXPECT_GE(answerCount(a), 1);
  EXPECT_TRUE(carries(a, std::string("\x00\x01\x00\x01\x00\x00\x00\x3c\x00\x04\x7f\x00\x00\x01", 14)));

  // Types other than A/AAAA: an empty answer.
  const std::string mx = readFramed(client);
  EXPECT_EQ(rcode(mx), 0);
  EXPECT_EQ(answerCount(mx), 0);
  EXPECT_NE(readFile(dir / "box.log").find("via dns-out"), std::string::npos);
}

TEST_F(DnsOutbound, RefusesWhatItCannotLookUpAndDropsGarbage) {
  Client client(mixedPort);
  ASSERT_EQ(socks5Connect(client, "127.0.0.1", 53), 0);
  std::string chaos = query("version.bind", 16);
  chaos[chaos.size() - 1] = 3;  // class CH
  client.send(framed(query("bad name.test", 1)) + framed(chaos));
  EXPECT_EQ(rcode(readFramed(client)), 3);  // NXDOMAIN without a lookup
  EXPECT_EQ(rcode(readFramed(client)), 4);  // NOTIMP

  // A zero-length message ends the tunnel.
  client.send(std::string("\x00\x00", 2));
  EXPECT_EQ(client.receiveAll(), "");
}

TEST_F(DnsOutbound, AnswersDatagramsThroughUdpAssociate) {
  Client control(mixedPort);
  const std::uint16_t relayPort = socks5UdpAssociate(control);
  ASSERT_NE(relayPort, 0);

  asio::io_context io;
  asio::ip::udp::socket socket(io, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  const std::string header = socksUdpHeader(53);
  const asio::ip::udp::endpoint relay(asio::ip::make_address("127.0.0.1"), relayPort);
  socket.send_to(asio::buffer(header + "garbage"), relay);  // shorter than a header
  socket.send_to(asio::buffer(header + query("localhost", 1)), relay);

  timeval timeout{20, 0};
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::array<char, 1024> answer{};
  asio::ip::udp::endpoint from;
  const std::size_t size = socket.receive_from(asio::buffer(answer), from);
  const std::string datagram(answer.data(), size);
  // The answer comes from where the query went; the garbage got none.
  ASSERT_EQ(datagram.substr(0, 10), header);
  const std::string message = datagram.substr(10);
  EXPECT_EQ(message.substr(0, 4), std::string("\x01\x02\x81\x80", 4));
  EXPECT_TRUE(carries(message, std::string("\x00\x04\x7f\x00\x00\x01", 6)));
}

}  // namespace
}  // namespace libcore_test
