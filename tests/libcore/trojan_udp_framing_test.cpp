/*
 * Checks the UDP-over-trojan framing in both directions against hand-written frames. The static
 * encoder is compared byte for byte, while a decoder object is given stream pieces through feed
 * and emptied through next, which yields a packet, yields nothing while a frame is incomplete, or
 * throws. One shared table of frames drives the encoding test and the stream-cutting test, and its
 * first entry also serves as the sound frame in the refusal test. A decoder carries state from one
 * feed to the next, so each scenario starts with a fresh one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outbound/trojan_outbound.h"
#include "outbound/trojan_udp_framing.h"

namespace libcore {
namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Takes the payload as a string so that its size, not a terminator, sets the length: NUL bytes are
// carried too. A TrojanUdpError from the encoder passes through to the caller.
Bytes encode(const Destination& address, const std::string& payload) {
  return TrojanUdpFraming::encode(address, reinterpret_cast<const unsigned char*>(payload.data()), payload.size());
}

// Feeds the pieces in turn, taking every whole packet after each one.
std::vector<TrojanUdpPacket> decodePieces(TrojanUdpFraming& framing, const std::vector<Bytes>& pieces) {
  // One piece may complete several frames or none, hence the inner loop until next gives nothing.
  // If next throws, the packets gathered so far are lost with the exception.
  std::vector<TrojanUdpPacket> packets;
  for (const Bytes& piece : pieces) {
    framing.feed(piece.data(), piece.size());
    while (auto packet = framing.next()) packets.push_back(std::move(*packet));
  }
  return packets;
}

// Flattens packets to one string so that a mismatch prints readably. The size before each payload
// keeps the text unambiguous when a payload is empty or holds separators: "query" becomes
// "5:query|" after its address.
std::string describe(const std::vector<TrojanUdpPacket>& packets) {
  std::string text;
  for (const auto& packet : packets) {
    text += packet.address.toString() + " " + std::to_string(packet.payload.size()) + ":" +
            std::string(packet.payload.begin(), packet.payload.end()) + "|";
  }
  return text;
}

// Frames as the protocol lays them out, written byte by byte.
struct WireCase {
  const char* name;
  Destination address;
  std::string payload;
  std::string wire;
};

// The frames hold NUL bytes, so each needs its explicit length; without it the string would end at
// the first NUL. The host name literal is split after \x0b because the "d" that follows would be
// read as another hex digit.
const std::vector<WireCase>& wireCases() {
  static const std::vector<WireCase> cases = {
      {"IPv4", {"127.0.0.1", 53}, "query", std::string("\x01\x7f\x00\x00\x01\x00\x35\x00\x05\r\nquery", 16)},
      {"IPv6",
       {"2001:db8::1", 443},
       "x",
       std::string("\x04\x20\x01\x0d\xb8\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x01\xbb\x00\x01\r\nx", 24)},
      {"host name",
       {"dns.example", 853},
       "",
       std::string("\x03\x0b"
                   "dns.example\x03\x55\x00\x00\r\n",
                   19)},
      {"payload with CRLF and NUL",
       {"10.0.0.7", 0xffff},
       std::string("\r\n\0\r\n", 5),
       std::string("\x01\x0a\x00\x00\x07\xff\xff\x00\x05\r\n\r\n\0\r\n", 16)},
  };
  return cases;
}

TEST(TrojanUdpFraming, EncodesTheProtocolsLayout) {
  for (const WireCase& c : wireCases()) {
    EXPECT_EQ(encode(c.address, c.payload), bytesOf(c.wire)) << c.name;
  }
  // The association's request: UDP ASSOCIATE to the placeholder 0.0.0.0:0.
  EXPECT_EQ(TrojanOutbound::udpAssociateHeader("password"),
            "d63dc919e201d7bc4c825630d2cf25fdc93d4b2f0d46706d29038d01\r\n" +
                std::string("\x03\x01\x00\x00\x00\x00\x00\x00\r\n", 10));
}

TEST(TrojanUdpFraming, DecodesFramesHoweverTheStreamIsCut) {
  Bytes stream;
  std::vector<TrojanUdpPacket> sent;
  for (const WireCase& c : wireCases()) {
    stream.insert(stream.end(), c.wire.begin(), c.wire.end());
    sent.push_back({c.address, bytesOf(c.payload)});
  }
  const std::string expected = describe(sent);

  // In two pieces, cut at every byte (the first or the second empty included).
  for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
    // A new decoder for each cut, so nothing left over from one position can hide a failure at the
    // next.
    TrojanUdpFraming framing;
    const auto packets =
        decodePieces(framing, {Bytes(stream.begin(), stream.begin() + cut), Bytes(stream.begin() + cut, stream.end())});
    EXPECT_EQ(describe(packets), expected) << "cut at " << cut;
    EXPECT_EQ(framing.buffered(), 0u) << "cut at " << cut;
  }
  // A byte at a time; a frame stopped short is kept, not refused.
  TrojanUdpFraming framing;
  std::vector<Bytes> single;
  for (unsigned char byte : stream) single.push_back({byte});
  // Drops the final byte of the last frame: the first three packets must still come out, and the
  // 15 bytes present of the 16-byte fourth must stay buffered.
  single.pop_back();
  const auto packets = decodePieces(framing, single);
  EXPECT_EQ(describe(packets), describe({sent.begin(), sent.end() - 1}));
  EXPECT_EQ(framing.buffered(), wireCases().back().wire.size() - 1);
}

TEST(TrojanUdpFraming, CarriesTheLargestDatagramAndRefusesLarger) {
  std::string largest(TrojanUdpFraming::kMaxPayload, '\0');
  // Neighbouring bytes differ and the pattern repeats only after 256, so a dropped or doubled byte
  // shifts the contents visibly.
  for (std::size_t i = 0; i < largest.size(); ++i) largest[i] = static_cast<char>(i * 7);
  const std::string longestName(Destination::kMaxHostSize, 'a');
  const Bytes frame = encode({longestName, 1}, largest);
  // The longest frame is a host name frame: type, name length, kMaxHostSize bytes of name, port,
  // payload length and CRLF, then kMaxPayload bytes.
  EXPECT_EQ(frame.size(), TrojanUdpFraming::kMaxFrame);
  TrojanUdpFraming framing;
  std::vector<Bytes> pieces;
  for (std::size_t at = 0; at < frame.size(); at += 16384) {
    pieces.emplace_back(frame.begin() + at, frame.begin() + std::min(frame.size(), at + 16384));
  }
  const auto packets = decodePieces(framing, pieces);
  ASSERT_EQ(packets.size(), 1u);
  EXPECT_EQ(packets[0].address.host, longestName);
  EXPECT_EQ(packets[0].payload, bytesOf(largest));

  // What cannot be framed is refused whole, never cut to fit.
  struct Refusal {
    const char* name;
    Destination address;
    // The two host name cases use a one-byte payload, so only the host can be the reason for the
    // refusal.
    std::size_t size;
    const char* error;
  };
  for (const Refusal& r : std::vector<Refusal>{
           {"payload one byte too long",
            {"127.0.0.1", 53},
            TrojanUdpFraming::kMaxPayload + 1,
            "datagram of 65528 bytes is over the 65527-byte limit"},
           {"host name too long", {std::string(256, 'a'), 53}, 1, "host name of 256 bytes"},
           {"no host", {"", 53}, 1, "without a destination host"},
       }) {
    try {
      encode(r.address, std::string(r.size, 'x'));
      ADD_FAILURE() << r.name << ": encoded";
    } catch (const TrojanUdpError& error) {
      EXPECT_NE(std::string(error.what()).find(r.error), std::string::npos) << r.name << ": " << error.what();
    }
  }
}

TEST(TrojanUdpFraming, RefusesBrokenFramesAsSoonAsTheyShow) {
  const std::string good = wireCases()[0].wire;
  struct Case {
    const char* name;
    std::string bytes;  // no more than what shows the fault
    const char* error;
  };
  // Each input ends where the fault becomes visible, so a decoder that waits for more would return
  // nothing and fail the test. The colon case announces 8 name bytes but supplies 3, so name bytes
  // must be checked as they arrive; an IP address is recognisable only once the whole name is
  // there. 0xfff8 is 65528, refused before its CRLF.
  const std::vector<Case> cases = {
      {"address type 0", std::string("\x00", 1), "unknown address type 0x00"},
      {"address type 2", "\x02", "unknown address type 0x02"},
      {"address type 5", "\x05", "unknown address type 0x05"},
      {"empty host name", std::string("\x03\x00", 2), "empty host name"},
      {"space in the name",
       "\x03\x08"
       "bad name",
       "host name with the byte 0x20"},
      {"NUL in the name",
       std::string("\x03\x04"
                   "a\0",
                   4),
       "host name with the byte 0x00"},
      {"colon in the name",
       "\x03\x08"
       "::1",
       "host name with the byte 0x3a"},
      {"IP address as a name",
       "\x03\x09"
       "127.0.0.1",
       "IP address written as a host name"},
      {"length one over the limit", std::string("\x01\x7f\x00\x00\x01\x00\x35\xff\xf8", 9),
       "payload length 65528 is over the 65527-byte limit"},
      {"largest length field", std::string("\x01\x7f\x00\x00\x01\x00\x35\xff\xff", 9), "payload length 65535"},
      {"LF without CR", std::string("\x01\x7f\x00\x00\x01\x00\x35\x00\x01\n", 10), "no CRLF"},
      {"CR without LF", std::string("\x01\x7f\x00\x00\x01\x00\x35\x00\x01\r\r", 11), "no CRLF"},
      {"payload where CRLF belongs", std::string("\x01\x7f\x00\x00\x01\x00\x35\x00\x02hi", 11), "no CRLF"},
      {"bad frame after a good one", good + "\x07", "unknown address type 0x07"},
  };
  for (const Case& c : cases) {
    TrojanUdpFraming framing;
    framing.feed(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
    // True only for the input that starts with the whole good frame; that packet must be delivered
    // before the bad type byte behind it is reported.
    if (c.bytes.compare(0, good.size(), good) == 0) {
      ASSERT_TRUE(framing.next().has_value()) << c.name;
    }
    try {
      framing.next();
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const TrojanUdpError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << c.name << ": " << error.what();
    }
    // The stream is out of step for good: sound bytes after it change nothing.
    framing.feed(reinterpret_cast<const unsigned char*>(good.data()), good.size());
    // The feed after the failure must not throw itself; the error has to come again from next.
    EXPECT_THROW(framing.next(), TrojanUdpError) << c.name;
  }
}

}  // namespace
}  // namespace libcore
