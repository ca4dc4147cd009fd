/*
 * Derives Shadowsocks AEAD keys and encrypts or decrypts the pieces of one stream direction. A
 * password becomes a master key, and the constructor mixes that with a salt into the subkey for
 * its own cipher context. seal() and open() share the nonce counter and step it after each piece,
 * so both ends must process the same pieces in the same order.
 */
#include "shadowsocks_cipher.h"

#include <array>
#include <limits>

#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

namespace libcore {
namespace {

// Key and salt have the same size in each row. findMethod() returns pointers into this static
// table, which stay valid for the whole run.
constexpr std::array<ShadowsocksMethod, 4> kMethods = {{
    {"aes-128-gcm", &EVP_aes_128_gcm, 16, 16},
    {"aes-192-gcm", &EVP_aes_192_gcm, 24, 24},
    {"aes-256-gcm", &EVP_aes_256_gcm, 32, 32},
    {"chacha20-ietf-poly1305", &EVP_chacha20_poly1305, 32, 32},
}};

[[noreturn]] void fail(const char* what) {
  throw ShadowsocksError(std::string("shadowsocks: ") + what + " failed");
}

// HKDF with SHA-1. Once a step fails the rest are skipped, and the context is freed before fail()
// throws.
std::vector<unsigned char> hkdfSha1(const std::vector<unsigned char>& key,
                                    const unsigned char* salt, std::size_t saltSize,
                                    std::size_t size) {
  // Spelled as single characters so that sizeof is 9, with no terminating zero fed into the
  // derivation.
  static constexpr unsigned char kInfo[] = {'s', 's', '-', 's', 'u', 'b', 'k', 'e', 'y'};
  std::vector<unsigned char> out(size);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr);
  bool ok = ctx && EVP_PKEY_derive_init(ctx) > 0 && EVP_PKEY_CTX_set_hkdf_md(ctx, EVP_sha1()) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_salt(ctx, salt, static_cast<int>(saltSize)) > 0 &&
            EVP_PKEY_CTX_set1_hkdf_key(ctx, key.data(), static_cast<int>(key.size())) > 0 &&
            EVP_PKEY_CTX_add1_hkdf_info(ctx, kInfo, sizeof kInfo) > 0;
  std::size_t outSize = size;
  ok = ok && EVP_PKEY_derive(ctx, out.data(), &outSize) > 0 && outSize == size;
  EVP_PKEY_CTX_free(ctx);
  if (!ok) fail("HKDF");
  return out;
}

}  // namespace

const ShadowsocksMethod* ShadowsocksCipher::findMethod(std::string_view name) {
  for (const auto& method : kMethods) {
    if (method.name == name) return &method;
  }
  return nullptr;
}

// One MD5 round without a salt, so the same password gives the same key on both ends. A digest has
// 16 bytes; a 32-byte key is made of two chained ones.
std::vector<unsigned char> ShadowsocksCipher::masterKey(const ShadowsocksMethod& method,
                                                        std::string_view password) {
  std::vector<unsigned char> key(EVP_MAX_KEY_LENGTH);
  const int size = EVP_BytesToKey(method.cipher(), EVP_md5(), nullptr,
                                  reinterpret_cast<const unsigned char*>(password.data()),
                                  static_cast<int>(password.size()), 1, key.data(), nullptr);
  if (size != static_cast<int>(method.keySize)) fail("key derivation");
  key.resize(method.keySize);
  return key;
}

void ShadowsocksCipher::randomBytes(unsigned char* out, std::size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) fail("random salt");
}

ShadowsocksCipher::ShadowsocksCipher(const ShadowsocksMethod& method,
                                     const std::vector<unsigned char>& masterKey,
                                     const unsigned char* salt, bool encrypt) {
  const auto subkey = hkdfSha1(masterKey, salt, method.saltSize, method.keySize);
  _ctx = EVP_CIPHER_CTX_new();
  if (!_ctx) fail("cipher context");
  // The order counts: choose the cipher, set the nonce length, then load the key. The -1 keeps the
  // direction chosen in the first call.
  if (EVP_CipherInit_ex(_ctx, method.cipher(), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_AEAD_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(_ctx, nullptr, nullptr, subkey.data(), nullptr, -1) != 1) {
    // A constructor that throws gets no destructor call, so the context must be released here.
    EVP_CIPHER_CTX_free(_ctx);
    fail("cipher set-up");
  }
}

ShadowsocksCipher::~ShadowsocksCipher() { EVP_CIPHER_CTX_free(_ctx); }

// Little-endian increment with carry: bytes ff 00 become 00 01. Repeating a nonce under one subkey
// would break the encryption.
void ShadowsocksCipher::nextNonce() {
  for (auto& byte : _nonce) {
    if (++byte != 0) break;
  }
}

// Writes size bytes and then the tag, so out needs room for size + kTagSize.
void ShadowsocksCipher::seal(const unsigned char* in, std::size_t size, unsigned char* out) {
  int length = 0;
  int finalLength = 0;
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      EVP_CipherInit_ex(_ctx, nullptr, nullptr, nullptr, _nonce, -1) != 1 ||
      EVP_CipherUpdate(_ctx, out, &length, in, static_cast<int>(size)) != 1 ||
      EVP_CipherFinal_ex(_ctx, out + length, &finalLength) != 1 ||
      EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_AEAD_GET_TAG, kTagSize, out + size) != 1) {
    fail("encryption");
  }
  nextNonce();
}

// Expects the tag right behind the size bytes of in. Plaintext reaches out before the tag is
// checked, so out may be used only when this returns true.
bool ShadowsocksCipher::open(const unsigned char* in, std::size_t size, unsigned char* out) {
  int length = 0;
  int finalLength = 0;
  if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()) ||
      EVP_CipherInit_ex(_ctx, nullptr, nullptr, nullptr, _nonce, -1) != 1 ||
      EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_AEAD_SET_TAG, kTagSize,
                          const_cast<unsigned char*>(in + size)) != 1 ||
      EVP_CipherUpdate(_ctx, out, &length, in, static_cast<int>(size)) != 1) {
    return false;
  }
  const bool ok = EVP_CipherFinal_ex(_ctx, out + length, &finalLength) == 1;
  nextNonce();
  return ok;
}

}  // namespace libcore
