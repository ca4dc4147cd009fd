// libFuzzer target: the server's half of a Shadowsocks AEAD TCP stream into
// the decoder, read the way ShadowsocksStream reads it.
//
// The input describes the stream rather than holding it, so that the chunks
// authenticate and the decoder's framing is reached:
//   byte 0   bits 0-1 the method, bits 2-7 the size of the pieces the stream
//            arrives in (1 + n * 97 bytes)
//   byte 1   the reader's buffer (1 + (n & 0x0f) * 1500 bytes)
//   then one record per chunk: flags, the 2-byte declared length, the payload
//   (the declared length's bytes, fewer at the end of the input; with flag
//   0x10 copies of the flag byte instead, so that large chunks need no large
//   input). Flag 0x01 flips a bit of the sealed length, 0x02 a bit of the
//   sealed payload, 0x04 ends the stream after (flags >> 5) eighths of the
//   chunk. The records stop after the first chunk that is not sound, or
//   once the stream is long enough (three full chunks; 4 KiB when it
//   arrives or is taken a byte at a time).
// The decoder must hand out exactly the payloads of the sound chunks, in
// order; refuse a broken chunk (bad tag, length 0 or above 0x3FFF) with a
// ShadowsocksError; and report a stream that ends inside a chunk as such.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "outbound/shadowsocks_decoder.h"

using namespace libcore;

namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::size_t kTag = ShadowsocksCipher::kTagSize;

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "shadowsocks decoder: %s\n", what);
  std::abort();
}

// What the decoder must make of a chunk.
enum class Verdict { Sound, Refused, Waiting };

struct Stream {
  Bytes bytes;
  Bytes expected;  // the payloads of the sound chunks
  Verdict last = Verdict::Sound;
  bool truncated = false;  // the last chunk is cut
  bool cutInside = false;  // ... after some of its bytes
};

Verdict verdictOf(std::uint8_t flags, std::size_t declared, std::size_t payload) {
  if (flags & 0x01) return Verdict::Refused;
  if (declared == 0 || declared > ShadowsocksCipher::kMaxChunk) return Verdict::Refused;
  if (declared > payload) return Verdict::Waiting;  // the rest of the chunk never comes
  if (declared < payload || (flags & 0x02)) return Verdict::Refused;
  return Verdict::Sound;
}

// Seals the described chunks; stops after the first one that is not sound.
Stream describe(const ShadowsocksMethod& method, const Bytes& key, const std::uint8_t* data,
                std::size_t size, std::size_t longest) {
  Stream stream;
  stream.bytes.assign(method.saltSize, 0x5a);
  ShadowsocksCipher cipher(method, key, stream.bytes.data(), true);
  while (size >= 3 && stream.last == Verdict::Sound && !stream.truncated &&
         stream.bytes.size() < longest) {
    const std::uint8_t flags = data[0];
    const std::size_t declared = (std::size_t(data[1]) << 8) | data[2];
    data += 3;
    size -= 3;
    Bytes payload;
    if (flags & 0x10) {
      payload.assign(std::min<std::size_t>(declared, ShadowsocksCipher::kMaxChunk + 1), flags);
    } else {
      const std::size_t count = std::min(declared, size);
      payload.assign(data, data + count);
      data += count;
      size -= count;
    }
    const unsigned char length[2] = {static_cast<unsigned char>(declared >> 8),
                                     static_cast<unsigned char>(declared & 0xff)};
    const std::size_t at = stream.bytes.size();
    const std::size_t chunk = 2 + kTag + payload.size() + kTag;
    stream.bytes.resize(at + chunk);
    cipher.seal(length, 2, stream.bytes.data() + at);
    cipher.seal(payload.data(), payload.size(), stream.bytes.data() + at + 2 + kTag);
    if (flags & 0x01) stream.bytes[at + (flags >> 5) % (2 + kTag)] ^= 0x01;
    if (flags & 0x02) stream.bytes[at + 2 + kTag + (flags >> 5) % (payload.size() + kTag)] ^= 0x80;
    stream.last = verdictOf(flags, declared, payload.size());
    if (flags & 0x04) {
      const std::size_t kept = (flags >> 5) * chunk / 8;
      stream.bytes.resize(at + kept);
      stream.truncated = true;
      stream.cutInside = kept > 0;
    } else if (stream.last == Verdict::Sound) {
      stream.expected.insert(stream.expected.end(), payload.begin(), payload.end());
    }
  }
  return stream;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static const char* const kMethods[] = {"aes-128-gcm", "aes-192-gcm", "aes-256-gcm",
                                         "chacha20-ietf-poly1305"};
  const ShadowsocksMethod& method = *ShadowsocksCipher::findMethod(kMethods[data[0] & 3]);
  static Bytes keys[4];
  Bytes& key = keys[data[0] & 3];
  if (key.empty()) key = ShadowsocksCipher::masterKey(method, "fuzz");
  const std::size_t piece = 1 + (data[0] >> 2) * 97;
  Bytes out(1 + (data[1] & 0x0f) * 1500);
  // Three full chunks are more than the decoder's buffer holds at once; a
  // longer stream only repeats its states. Taken a byte at a time, a few
  // kilobytes show the same.
  const std::size_t longest = piece == 1 || out.size() == 1
                                  ? 4096
                                  : 3 * (2 + kTag + ShadowsocksCipher::kMaxChunk + kTag);
  const Stream stream = describe(method, key, data + 2, size - 2, longest);

  ShadowsocksDecoder decoder(method, key);
  Bytes plain;
  bool refused = false;
  std::size_t at = 0;
  try {
    while (at < stream.bytes.size()) {
      // As ShadowsocksStream asks for room: the size is taken before space()
      // (the order g++ evaluates its call in). A zero size would read as the
      // server's end.
      const std::size_t room = decoder.spaceSize();
      unsigned char* space = decoder.space();
      if (room == 0) fault("no room for received bytes");
      const std::size_t count = std::min({piece, stream.bytes.size() - at, room});
      std::memcpy(space, stream.bytes.data() + at, count);
      decoder.commit(count);
      at += count;
      while (const std::size_t taken = decoder.take(out.data(), out.size())) {
        plain.insert(plain.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(taken));
      }
    }
  } catch (const ShadowsocksError&) {
    refused = true;
  }

  if (plain != stream.expected) fault("handed out other bytes than the sound chunks' payloads");
  if (stream.truncated) {
    // A chunk cut short: a broken one may be refused once enough of it is there.
    if (refused && stream.last == Verdict::Sound) fault("refused a sound chunk");
    if (!refused && decoder.midChunk() != stream.cutInside) fault("wrong end-of-stream state");
  } else if (refused != (stream.last == Verdict::Refused)) {
    fault(refused ? "refused a sound stream" : "accepted a broken chunk");
  } else if (!refused && decoder.midChunk() != (stream.last == Verdict::Waiting)) {
    fault("wrong end-of-stream state");
  }
  return 0;
}
