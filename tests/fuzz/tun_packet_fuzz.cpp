// libFuzzer target: what the tunnel inbound reads from a packet of the TUN
// device before anything else sees it (the IPv4 header, the transport ports,
// the UDP payload's place), and the host name sniffed from a connection's
// first bytes.
//
// Every offset the parser gives must lie inside the packet; a UDP payload,
// built into a datagram again with the same addresses and ports, must read
// back the same. A sniffed name is a plausible host name.

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "tun/ip_packet.h"
#include "tun/sniffer.h"

using namespace libcore;

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "tun packet: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);

  if (const auto packet = Ipv4Packet::parse(bytes)) {
    if (packet->totalSize > size || packet->headerSize > packet->totalSize) fault("header beyond the packet");
    if (packet->protocol == Ipv4Packet::kUdp && !packet->fragment && packet->destinationPort != 0) {
      if (packet->payloadOffset + packet->payloadSize > packet->totalSize) fault("payload beyond the packet");
      const auto payload = bytes.subspan(packet->payloadOffset, packet->payloadSize);
      const auto rebuilt = buildUdpPacket(packet->source, packet->sourcePort, packet->destination,
                                          packet->destinationPort, payload);
      const auto again = Ipv4Packet::parse(rebuilt);
      if (!again || again->source != packet->source || again->destination != packet->destination ||
          again->sourcePort != packet->sourcePort || again->destinationPort != packet->destinationPort ||
          again->payloadSize != packet->payloadSize) {
        fault("a rebuilt datagram reads back otherwise");
      }
    }
  }

  const SniffResult sniffed = sniffHost(bytes);
  if (sniffed.host) {
    if (sniffed.host->empty() || sniffed.host->size() > 253) fault("sniffed name of a bad length");
    for (const unsigned char c : *sniffed.host) {
      if (!std::isalnum(c) && c != '-' && c != '.' && c != '_') fault("sniffed name with a bad character");
      if (std::isupper(c)) fault("sniffed name not in lower case");
    }
  }
  return 0;
}
