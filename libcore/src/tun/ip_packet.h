#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace libcore {

// The parts of an IPv4 packet read from the tunnel that decide where it goes.
// Addresses and ports are in host byte order.
struct Ipv4Packet {
  static constexpr std::uint8_t kTcp = 6;
  static constexpr std::uint8_t kUdp = 17;

  std::uint8_t protocol = 0;
  std::uint32_t source = 0;
  std::uint32_t destination = 0;
  std::size_t headerSize = 0;  // the IP header
  std::size_t totalSize = 0;   // as the header says; never more than was read
  bool fragment = false;       // a piece of a fragmented datagram

  // TCP and UDP: the ports; TCP: whether this opens a connection.
  std::uint16_t sourcePort = 0;
  std::uint16_t destinationPort = 0;
  bool tcpSyn = false;

  // UDP: the payload within the packet.
  std::size_t payloadOffset = 0;
  std::size_t payloadSize = 0;

  // nullopt for anything but a well-formed IPv4 packet (the checksums are
  // the stack's to check). Ports are read only when the transport header is
  // whole and the packet is no fragment.
  static std::optional<Ipv4Packet> parse(std::span<const unsigned char> bytes);
};

// An IPv4 UDP datagram from source:sourcePort to destination:destinationPort
// (host byte order) with its checksums; empty when payload is too large.
std::vector<unsigned char> buildUdpPacket(std::uint32_t source, std::uint16_t sourcePort,
                                          std::uint32_t destination, std::uint16_t destinationPort,
                                          std::span<const unsigned char> payload);

// The Internet checksum (RFC 1071) over data, continuing from `sum`.
std::uint32_t checksumAdd(std::uint32_t sum, std::span<const unsigned char> data);
std::uint16_t checksumFinish(std::uint32_t sum);

std::string ipv4Text(std::uint32_t address);
// nullopt unless text is a dotted IPv4 address.
std::optional<std::uint32_t> parseIpv4(const std::string& text);

}  // namespace libcore
