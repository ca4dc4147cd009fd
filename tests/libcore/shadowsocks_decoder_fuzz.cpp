// libFuzzer target: arbitrary server replies into the Shadowsocks decoder.
// Byte 0 picks the method, byte 1 the size of the pieces the reply arrives
// in and of the reader's buffer; the rest is the reply.

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <vector>

#include "outbound/shadowsocks_decoder.h"

using namespace libcore;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const char* const kMethods[] = {"aes-128-gcm", "aes-192-gcm", "aes-256-gcm",
                                         "chacha20-ietf-poly1305"};
  const ShadowsocksMethod& method = *ShadowsocksCipher::findMethod(kMethods[data[0] % 4]);
  static std::vector<unsigned char> keys[4];
  auto& key = keys[data[0] % 4];
  if (key.empty()) key = ShadowsocksCipher::masterKey(method, "fuzz");
  const std::size_t step = 1 + data[1] * 97;
  std::vector<unsigned char> out(1 + (data[1] & 0x0f) * 1500);
  data += 2;
  size -= 2;
  ShadowsocksDecoder decoder(method, key);
  try {
    while (size > 0) {
      const std::size_t count = std::min({step, size, decoder.spaceSize()});
      std::memcpy(decoder.space(), data, count);
      decoder.commit(count);
      data += count;
      size -= count;
      while (decoder.take(out.data(), out.size()) > 0) {
      }
    }
    (void)decoder.midChunk();
  } catch (const ShadowsocksError&) {
  }
  return 0;
}
