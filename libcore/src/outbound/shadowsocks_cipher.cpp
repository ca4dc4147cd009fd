#include "outbound/shadowsocks_cipher.h"

#include <array>
#include <atomic>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <limits>

#include <openssl/evp.h>
#include <openssl/crypto.h>
#include <openssl/rand.h>

#if !defined(_WIN32)
#include <pthread.h>
#endif

namespace libcore {
namespace {

constexpr std::array<ShadowsocksMethod, 4> kMethods = {{
    {"aes-128-gcm", &EVP_aes_128_gcm, 16, 16},
    {"aes-192-gcm", &EVP_aes_192_gcm, 24, 24},
    {"aes-256-gcm", &EVP_aes_256_gcm, 32, 32},
    {"chacha20-ietf-poly1305", &EVP_chacha20_poly1305, 32, 32},
}};

[[noreturn]] void fail(const char* what) {
  throw ShadowsocksError(std::string("shadowsocks: ") + what + " failed");
}

// OpenSSL 3 looks algorithms up by name whenever a legacy handle such as
// EVP_aes_128_gcm() or an EVP_PKEY HKDF context is used, which costs more
// than the whole key schedule of a connection. The algorithms are fetched
// once and kept for the life of the process.
const EVP_CIPHER* fetchedCipher(const ShadowsocksMethod& method) {
  static const auto ciphers = [] {
    std::array<EVP_CIPHER*, kMethods.size()> fetched{};
    for (std::size_t i = 0; i < kMethods.size(); ++i) {
      fetched[i] = EVP_CIPHER_fetch(nullptr, EVP_CIPHER_get0_name(kMethods[i].cipher()), nullptr);
    }
    return fetched;
  }();
  const auto index = static_cast<std::size_t>(&method - kMethods.data());
  if (index < kMethods.size() && ciphers[index]) return ciphers[index];
  return method.cipher();
}

constexpr std::size_t kSha1Size = 20;
constexpr std::size_t kSha1Block = 64;

// SHA-1, fetched once. HMAC is built on it by hand (RFC 2104): OpenSSL's MAC
// interface takes its parameters apart on every use and cost five times the
// hashing itself, which is what every connection pays, twice.
const EVP_MD* sha1() {
  static EVP_MD* const digest = EVP_MD_fetch(nullptr, "SHA1", nullptr);
  return digest;
}

// One digest context per thread, set up anew for each hash.
EVP_MD_CTX* digestContext() {
  struct Holder {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Holder() { EVP_MD_CTX_free(ctx); }
  };
  static thread_local Holder holder;
  return holder.ctx;
}

// SHA-1 of a block followed by the parts.
bool sha1Of(const unsigned char* block, std::size_t blockSize,
            std::initializer_list<std::pair<const unsigned char*, std::size_t>> parts,
            unsigned char* out) {
  EVP_MD_CTX* ctx = digestContext();
  if (!ctx || !sha1() || EVP_DigestInit_ex2(ctx, sha1(), nullptr) != 1 ||
      EVP_DigestUpdate(ctx, block, blockSize) != 1) {
    return false;
  }
  for (const auto& [data, size] : parts) {
    if (EVP_DigestUpdate(ctx, data, size) != 1) return false;
  }
  unsigned int written = 0;
  return EVP_DigestFinal_ex(ctx, out, &written) == 1 && written == kSha1Size;
}

// HMAC-SHA1 of the parts, one after the other, under key.
bool hmacSha1(const unsigned char* key, std::size_t keySize,
              std::initializer_list<std::pair<const unsigned char*, std::size_t>> parts,
              unsigned char* out) {
  // The keys are salts (at most 32 bytes) and the 20-byte PRK: never longer
  // than a block, so never hashed first.
  if (keySize > kSha1Block) return false;
  unsigned char pad[kSha1Block];
  unsigned char inner[kSha1Size];
  std::memset(pad, 0x36, sizeof pad);
  for (std::size_t i = 0; i < keySize; ++i) pad[i] ^= key[i];
  bool ok = sha1Of(pad, sizeof pad, parts, inner);
  std::memset(pad, 0x5c, sizeof pad);
  for (std::size_t i = 0; i < keySize; ++i) pad[i] ^= key[i];
  ok = ok && sha1Of(pad, sizeof pad, {{inner, sizeof inner}}, out);
  OPENSSL_cleanse(pad, sizeof pad);
  OPENSSL_cleanse(inner, sizeof inner);
  return ok;
}

// HKDF with SHA-1 (RFC 5869) and the info "ss-subkey", for up to 40 bytes.
std::vector<unsigned char> hkdfSha1(const std::vector<unsigned char>& key,
                                    const unsigned char* salt, std::size_t saltSize,
                                    std::size_t size) {
  static constexpr unsigned char kInfo[] = {'s', 's', '-', 's', 'u', 'b', 'k', 'e', 'y'};
  if (size > 2 * kSha1Size) fail("HKDF");
  unsigned char prk[kSha1Size];
  unsigned char okm[2 * kSha1Size];
  const unsigned char first = 1;
  const unsigned char second = 2;
  bool ok = hmacSha1(salt, saltSize, {{key.data(), key.size()}}, prk) &&
            hmacSha1(prk, sizeof prk, {{kInfo, sizeof kInfo}, {&first, 1}}, okm);
  if (ok && size > kSha1Size) {
    ok = hmacSha1(prk, sizeof prk, {{okm, kSha1Size}, {kInfo, sizeof kInfo}, {&second, 1}},
                  okm + kSha1Size);
  }
  std::vector<unsigned char> out(okm, okm + size);
  OPENSSL_cleanse(prk, sizeof prk);
  OPENSSL_cleanse(okm, sizeof okm);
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

namespace {

// Salts are public and only need to be unique, so they are taken from
// OpenSSL's generator a block at a time: one call per few dozen connections
// instead of one (and a process-id check) each. A forked child starts with a
// fresh block, so parent and child never hand out the same bytes.
struct SaltPool {
  std::array<unsigned char, 1024> bytes;
  std::size_t used = sizeof bytes;
  unsigned generation = 0;
};
std::atomic<unsigned> forkGeneration{0};
thread_local SaltPool saltPool;

void watchForks() {
#if !defined(_WIN32)
  static const bool watching = [] {
    ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); });
    return true;
  }();
  (void)watching;
#endif
}

}  // namespace

void ShadowsocksCipher::randomBytes(unsigned char* out, std::size_t size) {
  watchForks();
  SaltPool& pool = saltPool;
  if (size > pool.bytes.size() / 4) {
    if (RAND_bytes(out, static_cast<int>(size)) != 1) fail("random salt");
    return;
  }
  const unsigned generation = forkGeneration.load();
  if (pool.used + size > pool.bytes.size() || pool.generation != generation) {
    if (RAND_bytes(pool.bytes.data(), static_cast<int>(pool.bytes.size())) != 1) fail("random salt");
    pool.used = 0;
    pool.generation = generation;
  }
  std::memcpy(out, pool.bytes.data() + pool.used, size);
  OPENSSL_cleanse(pool.bytes.data() + pool.used, size);
  pool.used += size;
}

ShadowsocksCipher::ShadowsocksCipher(const ShadowsocksMethod& method,
                                     const std::vector<unsigned char>& masterKey,
                                     const unsigned char* salt, bool encrypt) {
  const auto subkey = hkdfSha1(masterKey, salt, method.saltSize, method.keySize);
  _ctx = EVP_CIPHER_CTX_new();
  if (!_ctx) fail("cipher context");
  if (EVP_CipherInit_ex(_ctx, fetchedCipher(method), nullptr, nullptr, nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_ctrl(_ctx, EVP_CTRL_AEAD_SET_IVLEN, kNonceSize, nullptr) != 1 ||
      EVP_CipherInit_ex(_ctx, nullptr, nullptr, subkey.data(), nullptr, -1) != 1) {
    EVP_CIPHER_CTX_free(_ctx);
    fail("cipher set-up");
  }
}

ShadowsocksCipher::~ShadowsocksCipher() { EVP_CIPHER_CTX_free(_ctx); }

void ShadowsocksCipher::nextNonce() {
  for (auto& byte : _nonce) {
    if (++byte != 0) break;
  }
}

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
