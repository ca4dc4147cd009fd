// libFuzzer target: the decoder of a Trojan UDP association's frames, fed the
// way the packet channel feeds it.
//
// Input: byte 0 chooses the pieces the stream arrives in (bits 0-3: pieces of
// 1 to 2^n bytes; all bits: the seed of their sizes), the rest is the stream.
// The decoder takes the stream once whole and once in those pieces, taking
// every packet after each piece. Both must hand out the same packets and
// refuse the stream alike; the packets, encoded again, must give back the
// stream's bytes they came from, and what is left over must be exactly the
// rest of the stream.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outbound/trojan_udp_framing.h"

using namespace libcore;

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "trojan udp: %s\n", what);
  std::abort();
}

struct Outcome {
  std::vector<TrojanUdpPacket> packets;
  bool refused = false;
  std::size_t buffered = 0;
};

template <typename NextPiece>
Outcome decode(const std::uint8_t* data, std::size_t size, NextPiece nextPiece) {
  Outcome outcome;
  TrojanUdpFraming framing;
  try {
    for (std::size_t at = 0; at < size;) {
      const std::size_t count = std::min(nextPiece(), size - at);
      // A copy of its own: a read past the piece is a read past a heap block.
      const std::vector<unsigned char> piece(data + at, data + at + count);
      framing.feed(piece.data(), piece.size());
      at += count;
      while (auto packet = framing.next()) outcome.packets.push_back(std::move(*packet));
    }
    outcome.buffered = framing.buffered();
  } catch (const TrojanUdpError&) {
    outcome.refused = true;
    // A refused stream stays refused.
    try {
      framing.next();
      fault("a refused stream decoded again");
    } catch (const TrojanUdpError&) {
    }
  }
  return outcome;
}

bool samePackets(const std::vector<TrojanUdpPacket>& a, const std::vector<TrojanUdpPacket>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].address.host != b[i].address.host || a[i].address.port != b[i].address.port ||
        a[i].payload != b[i].payload) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t largest = std::size_t(1) << (data[0] & 0x0f);
  std::uint32_t state = 0x9e3779b9u ^ data[0];
  auto randomPiece = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return 1 + state % largest;
  };
  const std::uint8_t* stream = data + 1;
  const std::size_t length = size - 1;

  const Outcome whole = decode(stream, length, [&] { return length; });
  const Outcome pieces = decode(stream, length, randomPiece);
  if (!samePackets(whole.packets, pieces.packets)) fault("the pieces gave other packets");
  if (whole.refused != pieces.refused) fault("the pieces changed whether the stream is refused");

  std::vector<unsigned char> again;
  for (const TrojanUdpPacket& packet : whole.packets) {
    if (packet.payload.size() > TrojanUdpFraming::kMaxPayload) fault("a payload over the limit");
    std::vector<unsigned char> frame;
    try {
      frame = TrojanUdpFraming::encode(packet.address, packet.payload.data(), packet.payload.size());
    } catch (const TrojanUdpError&) {
      fault("a decoded packet cannot be encoded");
    }
    again.insert(again.end(), frame.begin(), frame.end());
  }
  if (again.size() > length || (!again.empty() && std::memcmp(again.data(), stream, again.size()) != 0)) {
    fault("the packets encode to other bytes than they came from");
  }
  if (!whole.refused) {
    if (again.size() + whole.buffered != length) fault("bytes lost or invented");
    if (whole.buffered != pieces.buffered) fault("the pieces left another remainder");
    if (whole.buffered >= TrojanUdpFraming::kMaxFrame) fault("a whole frame left undecoded");
  }
  return 0;
}
