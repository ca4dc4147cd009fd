// libFuzzer target: datagrams of the Shadowsocks UDP relay into
// ShadowsocksPacket::open, as the packet channel receives them.
//
// Byte 0: bits 0-1 the method, bits 2-3 what the rest of the input is:
//   0, 3  a datagram as received (salt, sealed body, tag): anything may come
//         from the network, most of it does not authenticate;
//   1     a plaintext (a SOCKS address and the payload, well-formed or not),
//         sealed under the right key; bit 4 flips a bit of the datagram
//         (at byte 1 of the input, modulo the size), bit 5 drops its last byte;
//   2     a destination (2-byte host length, host, 2-byte port) and a payload,
//         sealed by ShadowsocksPacket::seal as the channel sends them.
// A datagram that does not authenticate or holds no valid address is dropped;
// one that does gives back exactly what was sealed.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "io/socks_address.h"
#include "outbound/shadowsocks_decoder.h"

using namespace libcore;

namespace {

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "shadowsocks packet: %s\n", what);
  std::abort();
}

bool sameHost(const std::string& sent, const std::string& received) {
  std::error_code error;
  const auto address = asio::ip::make_address(sent, error);
  if (error) return sent == received;
  const auto back = asio::ip::make_address(received, error);
  if (error) return false;
  // The scope of an IPv6 literal is not part of the SOCKS address.
  if (address.is_v4()) return back.is_v4() && back.to_v4() == address.to_v4();
  return back.is_v6() && back.to_v6().to_bytes() == address.to_v6().to_bytes();
}

void sealedPlaintext(const ShadowsocksMethod& method, const Bytes& key, std::uint8_t flags,
                     const std::uint8_t* data, std::size_t size) {
  const std::size_t spot = size > 0 ? data[0] : 0;
  Bytes packet(method.saltSize, 0x33);
  packet.insert(packet.end(), data, data + size);
  packet.resize(packet.size() + ShadowsocksCipher::kTagSize);
  ShadowsocksCipher(method, key, packet.data(), true)
      .seal(packet.data() + method.saltSize, size, packet.data() + method.saltSize);
  const bool flipped = flags & 0x10;
  const bool shortened = flags & 0x20;
  if (flipped) packet[spot % packet.size()] ^= 0x04;
  if (shortened) packet.pop_back();

  Destination address;
  const std::size_t used = decodeSocksAddress(data, size, address);
  const auto opened = ShadowsocksPacket::open(method, key, packet.data(), packet.size());
  if (flipped || shortened || used == 0) {
    if (opened) fault("accepted a datagram that is broken or holds no address");
    return;
  }
  if (!opened) fault("dropped a sound datagram");
  if (opened->address.host != address.host || opened->address.port != address.port ||
      !std::equal(opened->payload.begin(), opened->payload.end(), data + used, data + size) ||
      opened->payload.size() != size - used) {
    fault("opened something else than was sealed");
  }
}

void roundTrip(const ShadowsocksMethod& method, const Bytes& key, const std::uint8_t* data,
               std::size_t size) {
  if (size < 2) return;
  const std::size_t hostLength = std::min((std::size_t(data[0]) << 8) | data[1], size - 2);
  Destination to{std::string(reinterpret_cast<const char*>(data + 2), hostLength), 0};
  data += 2 + hostLength;
  size -= 2 + hostLength;
  // Hosts the inbounds refuse never get here: empty ones, and longer ones
  // than a SOCKS address carries.
  if (to.host.empty() || to.host.size() > Destination::kMaxHostSize || size < 2) return;
  to.port = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  data += 2;
  size -= 2;

  Bytes packet = ShadowsocksPacket::seal(method, key, to, data, size);
  const auto opened = ShadowsocksPacket::open(method, key, packet.data(), packet.size());
  if (!opened) fault("dropped a datagram it sealed itself");
  if (!sameHost(to.host, opened->address.host)) fault("the address came back changed");
  if (opened->address.port != to.port) fault("the port came back changed");
  if (opened->payload != Bytes(data, data + size)) fault("the payload came back changed");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kMethods[] = {"aes-128-gcm", "aes-192-gcm", "aes-256-gcm",
                                         "chacha20-ietf-poly1305"};
  const ShadowsocksMethod& method = *ShadowsocksCipher::findMethod(kMethods[data[0] & 3]);
  static Bytes keys[4];
  Bytes& key = keys[data[0] & 3];
  if (key.empty()) key = ShadowsocksCipher::masterKey(method, "fuzz");
  const std::uint8_t flags = data[0];
  ++data;
  --size;

  switch ((flags >> 2) & 3) {
    case 1:
      sealedPlaintext(method, key, flags, data, size);
      break;
    case 2:
      roundTrip(method, key, data, size);
      break;
    default: {
      Bytes packet(data, data + size);
      if (const auto opened = ShadowsocksPacket::open(method, key, packet.data(), packet.size())) {
        if (opened->payload.size() + method.saltSize + ShadowsocksCipher::kTagSize > size) {
          fault("a payload larger than its datagram");
        }
      }
      break;
    }
  }
  return 0;
}
