/*
 * Turns datagrams into the frames of a Trojan UDP stream and cuts the received stream back into
 * datagrams. encode() keeps no state. On the receiving side feed() appends bytes to _buffer and
 * next() reads from _begin, parsing the front frame again from its first byte on every call until
 * it is complete. A frame that breaks a rule sets _failure, which ends decoding for that object.
 */
#include "outbound/trojan_udp_framing.h"

#include <algorithm>
#include <string>

#include "io/socks_address.h"

namespace libcore {
namespace {

constexpr unsigned char kIpv4 = 0x01;
constexpr unsigned char kName = 0x03;
constexpr unsigned char kIpv6 = 0x04;

[[noreturn]] void refuse(const std::string& what) {
  throw TrojanUdpError("bad Trojan UDP frame: " + what);
}

bool nameCharacter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.';
}

std::string hexByte(unsigned char value) {
  static constexpr char kHex[] = "0123456789abcdef";
  return std::string("0x") + kHex[value >> 4] + kHex[value & 0xf];
}

}  // namespace

std::vector<unsigned char> TrojanUdpFraming::encode(const Destination& address,
                                                    const unsigned char* payload,
                                                    std::size_t size) {
  if (size > kMaxPayload) {
    throw TrojanUdpError("datagram of " + std::to_string(size) + " bytes is over the " +
                         std::to_string(kMaxPayload) + "-byte limit of a Trojan UDP frame");
  }
  if (address.host.empty()) throw TrojanUdpError("datagram without a destination host");
  if (address.host.size() > Destination::kMaxHostSize && !address.isIp()) {
    throw TrojanUdpError("host name of " + std::to_string(address.host.size()) +
                         " bytes is longer than a SOCKS address carries");
  }
  std::vector<unsigned char> frame = encodeSocksAddress(address);
  frame.reserve(frame.size() + 4 + size);
  // The length is big-endian: a payload of 300 bytes (0x012c) gives 01 2c.
  frame.push_back(static_cast<unsigned char>(size >> 8));
  frame.push_back(static_cast<unsigned char>(size & 0xff));
  frame.push_back('\r');
  frame.push_back('\n');
  frame.insert(frame.end(), payload, payload + size);
  return frame;
}

void TrojanUdpFraming::feed(const unsigned char* data, std::size_t size) {
  // Consumed bytes in front of a partial frame are erased here rather than in next(), so taking
  // many packets out of one feed does not shift the buffer each time.
  if (_begin > 0) {
    // Keep only what is not handed out yet (less than one frame).
    _buffer.erase(_buffer.begin(), _buffer.begin() + static_cast<std::ptrdiff_t>(_begin));
    _begin = 0;
  }
  _buffer.insert(_buffer.end(), data, data + size);
}

std::optional<TrojanUdpPacket> TrojanUdpFraming::next() {
  if (_failure) throw TrojanUdpError(*_failure);
  const unsigned char* data = _buffer.data() + _begin;
  const std::size_t size = buffered();
  try {
    if (size == 0) return std::nullopt;
    std::size_t addressSize = 0;
    switch (data[0]) {
      // Type byte, address and port: 7 bytes here, so a frame with a 5-byte payload is 7 + 4 + 5 =
      // 16 bytes long.
      case kIpv4: addressSize = 1 + 4 + 2; break;
      case kIpv6: addressSize = 1 + 16 + 2; break;
      case kName: {
        if (size < 2) return std::nullopt;
        const std::size_t length = data[1];
        if (length == 0) refuse("empty host name");
        // Checks the part of the name that has arrived, so a bad byte is refused before the rest
        // comes. size is at least 2 here, so the subtraction cannot wrap.
        const std::size_t present = std::min(length, size - 2);
        for (std::size_t i = 0; i < present; ++i) {
          if (!nameCharacter(data[2 + i])) {
            refuse("host name with the byte " + hexByte(data[2 + i]));
          }
        }
        if (present == length &&
            Destination{std::string(reinterpret_cast<const char*>(data + 2), length), 0}.isIp()) {
          refuse("IP address written as a host name");
        }
        addressSize = 1 + 1 + length + 2;
        break;
      }
      default: refuse("unknown address type " + hexByte(data[0]));
    }
    if (size < addressSize + 2) return std::nullopt;
    const std::size_t length = (std::size_t(data[addressSize]) << 8) | data[addressSize + 1];
    if (length > kMaxPayload) {
      refuse("payload length " + std::to_string(length) + " is over the " +
             std::to_string(kMaxPayload) + "-byte limit");
    }
    if ((size > addressSize + 2 && data[addressSize + 2] != '\r') ||
        (size > addressSize + 3 && data[addressSize + 3] != '\n')) {
      refuse("no CRLF after the payload length");
    }
    const std::size_t frame = addressSize + 4 + length;
    if (size < frame) return std::nullopt;

    TrojanUdpPacket packet;
    if (decodeSocksAddress(data, addressSize, packet.address) != addressSize) {
      refuse("unreadable address");  // not reached: the address was checked above
    }
    packet.payload.assign(data + addressSize + 4, data + frame);
    _begin += frame;
    // With nothing left over, the buffer starts again at zero and keeps its capacity for the next
    // feed.
    if (_begin == _buffer.size()) {
      _buffer.clear();
      _begin = 0;
    }
    return packet;
  } catch (const TrojanUdpError& error) {
    // The message is kept because the start of the next frame can no longer be found; next()
    // throws it again before reading more.
    _failure = error.what();
    throw;
  }
}

}  // namespace libcore
