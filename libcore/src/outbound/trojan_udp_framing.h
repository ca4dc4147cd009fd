#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/destination.h"

namespace libcore {

// A Trojan UDP frame that cannot be sent or read.
class TrojanUdpError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One datagram of a Trojan UDP association.
struct TrojanUdpPacket {
  Destination address;  // where the payload goes to, or came from
  std::vector<unsigned char> payload;
};

// The datagram framing of a Trojan UDP association. After the request header
// (command 0x03), both directions of the TLS stream carry datagrams as
//   [SOCKS address][payload length, 2 bytes big-endian][CRLF][payload]
// with the destination's address going out and the source's coming back.
//
// encode() builds one frame; the decoder takes the stream in whatever pieces
// it arrives (feed()) and hands out whole packets (next()). A frame is
// refused as soon as the bytes that break it are there: an unknown address
// type, a host name that is empty, holds anything but letters, digits, '-',
// '_' and '.', or spells an IP address (ATYP 1 and 4 carry those), a length
// over kMaxPayload, a missing CRLF. The stream is then out of step: every
// later next() throws the same TrojanUdpError.
class TrojanUdpFraming {
 public:
  // The most a UDP datagram carries: 65535 less the 8-byte UDP header.
  static constexpr std::size_t kMaxPayload = 65527;
  // The longest frame: a 255-byte host name and the largest payload.
  static constexpr std::size_t kMaxFrame = 1 + 1 + 255 + 2 + 2 + 2 + kMaxPayload;

  // The frame for a datagram to (or from) address. Throws TrojanUdpError for
  // a payload over kMaxPayload, an empty host or one longer than a SOCKS
  // address carries: such a datagram is refused, never cut.
  static std::vector<unsigned char> encode(const Destination& address, const unsigned char* payload,
                                           std::size_t size);

  // Appends received bytes.
  void feed(const unsigned char* data, std::size_t size);
  // The next whole packet; nothing while its frame is incomplete. Throws
  // TrojanUdpError for a broken frame.
  std::optional<TrojanUdpPacket> next();

  // Received bytes not yet handed out as a packet.
  std::size_t buffered() const { return _buffer.size() - _begin; }

 private:
  std::vector<unsigned char> _buffer;
  std::size_t _begin = 0;  // the start of the first frame not handed out
  std::optional<std::string> _failure;
};

}  // namespace libcore
