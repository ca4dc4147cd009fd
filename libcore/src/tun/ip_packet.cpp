/*
 * Reads and writes IPv4 headers byte by byte in network order, so alignment and the host's byte
 * order do not matter. Parsing checks the lengths it relies on against the bytes at hand and gives
 * back offsets instead of copies. Building goes the other way: it fills a zeroed buffer and sums
 * it with the same two checksum functions, the first adding up pieces and the second folding the
 * result.
 */
#include "tun/ip_packet.h"

#include <algorithm>
#include <string>

namespace libcore {
namespace {

std::uint16_t read16(const unsigned char* at) { return static_cast<std::uint16_t>(at[0] << 8 | at[1]); }
std::uint32_t read32(const unsigned char* at) {
  return static_cast<std::uint32_t>(at[0]) << 24 | static_cast<std::uint32_t>(at[1]) << 16 |
         static_cast<std::uint32_t>(at[2]) << 8 | at[3];
}
void write16(unsigned char* at, std::uint16_t value) {
  at[0] = static_cast<unsigned char>(value >> 8);
  at[1] = static_cast<unsigned char>(value);
}
void write32(unsigned char* at, std::uint32_t value) {
  write16(at, static_cast<std::uint16_t>(value >> 16));
  write16(at + 2, static_cast<std::uint16_t>(value));
}

constexpr std::size_t kIpHeader = 20;
constexpr std::size_t kUdpHeader = 8;

}  // namespace

std::optional<Ipv4Packet> Ipv4Packet::parse(std::span<const unsigned char> bytes) {
  if (bytes.size() < kIpHeader || bytes[0] >> 4 != 4) return std::nullopt;
  Ipv4Packet packet;
  // The low four bits count 32-bit words: 0x45 gives 5 * 4 = 20 bytes, and options make it larger.
  packet.headerSize = static_cast<std::size_t>(bytes[0] & 0x0f) * 4;
  packet.totalSize = read16(&bytes[2]);
  // Bytes beyond the header's total size are tolerated as padding, but a packet cut short is
  // refused.
  if (packet.headerSize < kIpHeader || packet.totalSize < packet.headerSize ||
      packet.totalSize > bytes.size()) {
    return std::nullopt;
  }
  const std::uint16_t flagsAndOffset = read16(&bytes[6]);
  packet.fragment = (flagsAndOffset & 0x2000) != 0 || (flagsAndOffset & 0x1fff) != 0;
  packet.protocol = bytes[9];
  packet.source = read32(&bytes[12]);
  packet.destination = read32(&bytes[16]);
  // Later fragments carry no transport header, so the ports stay 0 for fragments, the first one
  // included.
  if (packet.fragment) return packet;

  const unsigned char* transport = bytes.data() + packet.headerSize;
  const std::size_t transportSize = packet.totalSize - packet.headerSize;
  if (packet.protocol == kTcp && transportSize >= 20) {
    packet.sourcePort = read16(transport);
    packet.destinationPort = read16(transport + 2);
    const unsigned char flags = transport[13];
    // SYN without ACK: the opening segment, not the reply to one.
    packet.tcpSyn = (flags & 0x02) != 0 && (flags & 0x10) == 0;
  } else if (packet.protocol == kUdp && transportSize >= kUdpHeader) {
    packet.sourcePort = read16(transport);
    packet.destinationPort = read16(transport + 2);
    const std::size_t udpSize = read16(transport + 4);
    if (udpSize < kUdpHeader || udpSize > transportSize) return std::nullopt;
    packet.payloadOffset = packet.headerSize + kUdpHeader;
    // With a 20-byte IP header and a UDP length of 30, the payload is 22 bytes at offset 28.
    packet.payloadSize = udpSize - kUdpHeader;
  }
  return packet;
}

// Only the last piece of a sum may have an odd length: its final byte counts as the high half of a
// zero-padded word, which would misplace whatever followed.
std::uint32_t checksumAdd(std::uint32_t sum, std::span<const unsigned char> data) {
  std::size_t i = 0;
  for (; i + 1 < data.size(); i += 2) sum += read16(&data[i]);
  if (i < data.size()) sum += static_cast<std::uint32_t>(data[i]) << 8;
  return sum;
}

// Folds the carries back in until 16 bits remain, then inverts: 0x2ddf0 becomes 0xddf2 and yields
// 0x220d.
std::uint16_t checksumFinish(std::uint32_t sum) {
  while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::vector<unsigned char> buildUdpPacket(std::uint32_t source, std::uint16_t sourcePort,
                                          std::uint32_t destination, std::uint16_t destinationPort,
                                          std::span<const unsigned char> payload) {
  const std::size_t total = kIpHeader + kUdpHeader + payload.size();
  // The length field has 16 bits, so the payload can be at most 65535 - 28 = 65507 bytes.
  if (total > 0xffff) return {};
  std::vector<unsigned char> packet(total);
  unsigned char* ip = packet.data();
  ip[0] = 0x45;
  write16(ip + 2, static_cast<std::uint16_t>(total));
  write16(ip + 6, 0x4000);  // don't fragment
  ip[8] = 64;
  ip[9] = Ipv4Packet::kUdp;
  write32(ip + 12, source);
  write32(ip + 16, destination);
  // Comes after the other header fields, with its own field still zero, since the sum covers all
  // 20 bytes.
  write16(ip + 10, checksumFinish(checksumAdd(0, {ip, kIpHeader})));

  unsigned char* udp = ip + kIpHeader;
  const auto udpSize = static_cast<std::uint16_t>(kUdpHeader + payload.size());
  write16(udp, sourcePort);
  write16(udp + 2, destinationPort);
  write16(udp + 4, udpSize);
  std::copy(payload.begin(), payload.end(), udp + kUdpHeader);
  // The pseudo header: both addresses, the protocol and the UDP length.
  std::uint32_t sum = checksumAdd(0, {ip + 12, 8});
  sum += Ipv4Packet::kUdp;
  sum += udpSize;
  std::uint16_t checksum = checksumFinish(checksumAdd(sum, {udp, udpSize}));
  if (checksum == 0) checksum = 0xffff;  // 0 means "no checksum"
  write16(udp + 6, checksum);
  return packet;
}

std::string ipv4Text(std::uint32_t address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xff) + "." +
         std::to_string((address >> 8) & 0xff) + "." + std::to_string(address & 0xff);
}

std::optional<std::uint32_t> parseIpv4(const std::string& text) {
  std::uint32_t address = 0;
  int parts = 0;
  std::size_t at = 0;
  while (parts < 4) {
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    // Three digits at most keep stoi from overflowing, and the empty run catches "1..2" and a
    // trailing dot.
    if (end == at || end - at > 3) return std::nullopt;
    const int value = std::stoi(text.substr(at, end - at));
    if (value > 255) return std::nullopt;
    address = address << 8 | static_cast<std::uint32_t>(value);
    ++parts;
    if (parts < 4) {
      if (end >= text.size() || text[end] != '.') return std::nullopt;
      at = end + 1;
    } else if (end != text.size()) {
      return std::nullopt;
    }
  }
  return address;
}

}  // namespace libcore
