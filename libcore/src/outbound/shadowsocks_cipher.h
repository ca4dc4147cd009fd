#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_cipher_st EVP_CIPHER;

namespace libcore {

// A Shadowsocks AEAD method: the OpenSSL cipher and its key and salt sizes.
struct ShadowsocksMethod {
  std::string_view name;
  const EVP_CIPHER* (*cipher)();
  std::size_t keySize;
  std::size_t saltSize;
};

// A failure of the Shadowsocks framing: a chunk that does not authenticate,
// an oversized length, a truncated stream.
class ShadowsocksError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One direction of an AEAD session: the subkey derived from the master key
// and that direction's salt, and the nonce counter (12 bytes, little endian,
// incremented after each seal or open).
class ShadowsocksCipher {
 public:
  static constexpr std::size_t kTagSize = 16;
  static constexpr std::size_t kNonceSize = 12;
  // Largest payload of one TCP chunk.
  static constexpr std::size_t kMaxChunk = 0x3FFF;

  // Null for a method this build does not implement.
  static const ShadowsocksMethod* findMethod(std::string_view name);
  // The master key of a password (EVP_BytesToKey with MD5, one round).
  static std::vector<unsigned char> masterKey(const ShadowsocksMethod& method,
                                              std::string_view password);
  static void randomBytes(unsigned char* out, std::size_t size);

  ShadowsocksCipher(const ShadowsocksMethod& method, const std::vector<unsigned char>& masterKey,
                    const unsigned char* salt, bool encrypt);
  ~ShadowsocksCipher();
  ShadowsocksCipher(const ShadowsocksCipher&) = delete;
  ShadowsocksCipher& operator=(const ShadowsocksCipher&) = delete;

  // Encrypts size bytes of in to out (they may be the same place) and writes
  // the tag at out + size.
  void seal(const unsigned char* in, std::size_t size, unsigned char* out);
  // Decrypts size bytes of ciphertext followed by its tag; false when the
  // tag does not match (out then holds garbage).
  bool open(const unsigned char* in, std::size_t size, unsigned char* out);

 private:
  void nextNonce();

  EVP_CIPHER_CTX* _ctx = nullptr;
  unsigned char _nonce[kNonceSize] = {};
};

}  // namespace libcore
