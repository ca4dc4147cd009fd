/*
 * Seals server streams with the real cipher and feeds them to the decoder in pieces of various
 * sizes, checking the plaintext, the errors and the state it reports when a stream stops early.
 * serverStream produces the bytes and decodeAll drives the decoder: copy into its space, commit,
 * then take until nothing is left. The remaining tests cover key derivation and the uniqueness of
 * random salts, including across a fork.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include <sys/wait.h>
#include <unistd.h>

#include "outbound/shadowsocks_decoder.h"

namespace libcore {
namespace {

using Bytes = std::vector<unsigned char>;

const ShadowsocksMethod& method(const char* name) {
  const ShadowsocksMethod* found = ShadowsocksCipher::findMethod(name);
  // An EXPECT is used because the ASSERT macros return without a value and do not compile in a
  // function that returns one. The result is dereferenced regardless, so callers must pass a name
  // that findMethod knows.
  EXPECT_NE(found, nullptr) << name;
  return *found;
}

// A server's half of a stream: salt, then one chunk per payload. A length
// override seals that length instead of the payload's own.
Bytes serverStream(const ShadowsocksMethod& m, const Bytes& key, const std::vector<std::string>& payloads,
                   int lengthOverride = -1) {
  // The fixed salt makes a stream repeatable: the same key and payloads give the same bytes.
  Bytes out(m.saltSize, 0x5a);
  ShadowsocksCipher cipher(m, key, out.data(), true);
  for (const auto& payload : payloads) {
    const std::size_t length = lengthOverride >= 0 ? std::size_t(lengthOverride) : payload.size();
    // The length goes out high byte first, so 0x4000 becomes 0x40, 0x00.
    const unsigned char prefix[2] = {static_cast<unsigned char>(length >> 8),
                                     static_cast<unsigned char>(length & 0xff)};
    const std::size_t at = out.size();
    // A chunk is the sealed 2-byte length with its 16-byte tag, then the payload with its own tag.
    // "hello" takes 2 + 16 + 5 + 16 = 39 bytes, and its payload starts 18 bytes in.
    out.resize(at + 2 + 16 + payload.size() + 16);
    // seal is given no nonce, so the cipher counts its calls. The length must be sealed before the
    // payload, in the order the decoder opens them.
    cipher.seal(prefix, 2, out.data() + at);
    cipher.seal(reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), out.data() + at + 18);
  }
  return out;
}

// Feeds data in pieces of at most step bytes, taking plaintext with a buffer
// of capacity bytes after each piece.
std::string decodeAll(ShadowsocksDecoder& decoder, const Bytes& data, std::size_t step, std::size_t capacity) {
  std::string plain;
  Bytes out(capacity);
  // step must be at least 1, otherwise the position would not advance and the loop would not end.
  for (std::size_t at = 0; at < data.size();) {
    const std::size_t count = std::min({step, data.size() - at, decoder.spaceSize()});
    unsigned char* space = decoder.space();
    std::memcpy(space, data.data() + at, std::min(count, decoder.spaceSize()));
    // The size is asked again after space() was called, so that the copy and the commit agree on
    // what the decoder offers at that point.
    const std::size_t used = std::min(count, decoder.spaceSize());
    decoder.commit(used);
    at += used;
    while (std::size_t n = decoder.take(out.data(), out.size())) plain.append(reinterpret_cast<char*>(out.data()), n);
  }
  return plain;
}

TEST(ShadowsocksDecoder, DecodesChunksHoweverTheyArrive) {
  const std::string big(ShadowsocksCipher::kMaxChunk, 'x');
  const std::vector<std::string> payloads = {"hello", big, "a", big, std::string(1000, 'y')};
  std::string expected;
  for (const auto& p : payloads) expected += p;
  for (const char* name : {"aes-128-gcm", "aes-192-gcm", "aes-256-gcm", "chacha20-ietf-poly1305"}) {
    const auto key = ShadowsocksCipher::masterKey(method(name), "password");
    const Bytes stream = serverStream(method(name), key, payloads);
    // The pairs are the step and the reader's capacity. They range from single bytes to pieces
    // larger than a chunk. With a capacity of 3 the 5 bytes of "hello" cannot leave in one take,
    // so the decoder has to keep the rest for the next.
    for (const auto& [step, capacity] : {std::pair<std::size_t, std::size_t>{1, 16384}, {7, 3},
                                         {100000, 16384}, {4096, 100000}, {16418, 1}}) {
      ShadowsocksDecoder decoder(method(name), key);
      EXPECT_EQ(decodeAll(decoder, stream, step, capacity), expected) << name << " step " << step;
      EXPECT_FALSE(decoder.midChunk());
    }
  }
}

TEST(ShadowsocksDecoder, RejectsBrokenServerData) {
  const auto& m = method("aes-256-gcm");
  const auto key = ShadowsocksCipher::masterKey(m, "password");
  const Bytes good = serverStream(m, key, {"first", "second"});
  struct Case {
    const char* name;
    std::function<Bytes()> data;
    const char* error;
  };
  // The expected errors are looked up as substrings. In the three length cases the prefix is
  // sealed with the right key, so it authenticates and it is the value itself that must be
  // refused.
  const std::vector<Case> cases = {
      {"garbage", [] { return Bytes(500, 0xab); }, "does not authenticate"},
      {"wrong password",
       [&] { return serverStream(m, ShadowsocksCipher::masterKey(m, "other"), {"x"}); }, "does not authenticate"},
      {"oversized length", [&] { return serverStream(m, key, {"x"}, 0x4000); }, "invalid chunk length 16384"},
      {"largest length field", [&] { return serverStream(m, key, {"x"}, 0xffff); }, "invalid chunk length 65535"},
      {"zero length", [&] { return serverStream(m, key, {"x"}, 0); }, "invalid chunk length 0"},
      {"tampered payload",
       [&] {
         Bytes data = good;
         // Flips one bit in the third payload byte of "first", past the salt and the 18 bytes of
         // the sealed length. The length still opens, so the error must come from the payload.
         data[m.saltSize + 18 + 2] ^= 1;
         return data;
       },
       "chunk does not authenticate"},
      {"reordered chunks",
       [&] {
         Bytes data(good.begin(), good.begin() + m.saltSize);
         // Length of the chunk for "first": 18 + 5 + 16 = 39 bytes. Swapping it with the next one
         // leaves both chunks intact, but they are then opened with the wrong position in the
         // nonce sequence.
         const std::size_t first = 18 + 5 + 16;
         data.insert(data.end(), good.begin() + m.saltSize + first, good.end());
         data.insert(data.end(), good.begin() + m.saltSize, good.begin() + m.saltSize + first);
         return data;
       },
       "does not authenticate"},
  };
  for (const Case& c : cases) {
    ShadowsocksDecoder decoder(m, key);
    try {
      decodeAll(decoder, c.data(), 64, 16384);
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const ShadowsocksError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << c.name << ": " << error.what();
    }
    // A failed decoder stays failed.
    unsigned char out[16];
    // Returning 0 here would look like a stream that is merely waiting for more data.
    EXPECT_THROW(decoder.take(out, sizeof out), ShadowsocksError) << c.name;
  }
}

TEST(ShadowsocksDecoder, KnowsWhereTheStreamWasCut) {
  const auto& m = method("chacha20-ietf-poly1305");
  const auto key = ShadowsocksCipher::masterKey(m, "password");
  const Bytes stream = serverStream(m, key, {"complete", "cut short"});
  // "complete" has 8 letters, so the first chunk ends 18 + 8 + 16 = 42 bytes after the salt.
  const std::size_t firstEnd = m.saltSize + 18 + 8 + 16;
  for (std::size_t cut : {std::size_t(0), std::size_t(5), m.saltSize, m.saltSize + 10, firstEnd, firstEnd + 20,
                          stream.size() - 1, stream.size()}) {
    ShadowsocksDecoder decoder(m, key);
    const std::string plain = decodeAll(decoder, Bytes(stream.begin(), stream.begin() + cut), 9, 64);
    // The end of the salt counts as a boundary although no chunk has come yet, while a cut within
    // the salt, such as 5 bytes, counts as mid-chunk.
    const bool atBoundary = cut == 0 || cut == m.saltSize || cut == firstEnd || cut == stream.size();
    EXPECT_EQ(decoder.midChunk(), !atBoundary) << "cut at " << cut;
    EXPECT_EQ(decoder.untouched(), cut == 0) << "cut at " << cut;
    // Plaintext is released by whole chunks. With one byte of the last tag missing, "cut short"
    // has fully arrived but is still withheld, because it cannot be authenticated yet.
    EXPECT_EQ(plain, cut >= stream.size() ? "completecut short" : cut >= firstEnd ? "complete" : "") << cut;
  }
}

TEST(ShadowsocksCipher, MasterKeyMatchesEvpBytesToKey) {
  // Known value: MD5("foobar") followed by MD5(MD5("foobar") + "foobar").
  const auto key = ShadowsocksCipher::masterKey(method("aes-256-gcm"), "foobar");
  static constexpr unsigned char kExpected[] = {
      0x38, 0x58, 0xf6, 0x22, 0x30, 0xac, 0x3c, 0x91, 0x5f, 0x30, 0x0c, 0x66, 0x43, 0x12, 0xc6, 0x3f};
  ASSERT_EQ(key.size(), 32u);
  // Compares the first 16 of the 32 key bytes, as many as kExpected holds.
  EXPECT_TRUE(std::equal(std::begin(kExpected), std::end(kExpected), key.begin()));
  EXPECT_EQ(ShadowsocksCipher::masterKey(method("aes-128-gcm"), "foobar").size(), 16u);
  EXPECT_EQ(ShadowsocksCipher::findMethod("2022-blake3-aes-128-gcm"), nullptr);
}

// Salts come from a pooled block of random bytes: none may repeat, within a
// process or between a process and a child forked from it.
TEST(ShadowsocksSalt, NeverRepeatsEvenAcrossAFork) {
  std::set<Bytes> seen;
  Bytes salt(32);
  for (int i = 0; i < 5000; ++i) {
    ShadowsocksCipher::randomBytes(salt.data(), salt.size());
    EXPECT_TRUE(seen.insert(salt).second) << "salt " << i << " repeated";
  }
  int pipeEnds[2];
  ASSERT_EQ(::pipe(pipeEnds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child must leave through _exit: returning would run the rest of the test program a second
  // time and flush output buffers inherited from the parent.
  if (child == 0) {
    ShadowsocksCipher::randomBytes(salt.data(), salt.size());
    const bool sent = ::write(pipeEnds[1], salt.data(), salt.size()) == static_cast<ssize_t>(salt.size());
    ::_exit(sent ? 0 : 1);
  }
  Bytes childSalt(32);
  ASSERT_EQ(::read(pipeEnds[0], childSalt.data(), childSalt.size()), static_cast<ssize_t>(childSalt.size()));
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(pipeEnds[0]);
  ::close(pipeEnds[1]);
  // The fork copied the pool in its current state. If the child went on using that copy, its first
  // salt would equal the one the parent draws here.
  ShadowsocksCipher::randomBytes(salt.data(), salt.size());
  EXPECT_NE(childSalt, salt) << "the child handed out the parent's next salt";
  EXPECT_EQ(seen.count(childSalt), 0u);
}

}  // namespace
}  // namespace libcore
