/*
 * Wraps OpenSSL's digests, HMAC, random generator and AES, plus the text encodings, in functions
 * that use std::string as a byte container. An OpenSSL failure throws std::runtime_error, whereas
 * undecodable Base64 is an expected input and gives an empty optional. The encodings build on each
 * other: base64Encode() serves both the URL-safe variant and encryptData(), and hex() serves the
 * digests. No call depends on an earlier one.
 */
#include "service_crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <memory>
#include <stdexcept>

namespace quorvel::service {

namespace {

std::string digestHex(const std::string& text, const EVP_MD* type, const char* name) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(text.data(), text.size(), digest, &length, type, nullptr) != 1) {
    throw std::runtime_error(std::string(name) + " unavailable");
  }
  return hex(std::string(reinterpret_cast<const char*>(digest), length));
}

}  // namespace

std::string randomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  // A failure must throw, since the buffer would otherwise go out still filled with zeros.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), int(count)) != 1) {
    throw std::runtime_error("RAND_bytes failed");
  }
  return bytes;
}

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The unsigned type matters: a negative char would shift to a negative index. The byte 0x1f
  // gives 1 and 15, so "1f".
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string md5Hex(const std::string& text) { return digestHex(text, EVP_md5(), "md5"); }
std::string sha256Hex(const std::string& text) { return digestHex(text, EVP_sha256(), "sha256"); }

std::string base64Encode(const std::string& bytes) {
  // EVP_EncodeBlock also writes a terminating NUL, hence the extra byte. For 16 input bytes the
  // buffer is 4 * 6 + 1 = 25 long, the call returns 24, and the resize drops the NUL.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::string sha1(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr) != 1) {
    throw std::runtime_error("sha1 unavailable");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string hmacSha1(const std::string& key, const std::string& message) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha1(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(message.data()),
            message.size(), digest, &length)) {
    throw std::runtime_error("hmac-sha1 unavailable");
  }
  return std::string(reinterpret_cast<const char*>(digest), length);
}

std::string urlSafeBase64Encode(const std::string& bytes) {
  std::string out = base64Encode(bytes);
  for (char& c : out) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return out;
}

std::optional<std::string> urlSafeBase64Decode(const std::string& text) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string body = text;
  while (!body.empty() && body.back() == '=') body.pop_back();
  // At most two "=" may be stripped. A remainder of one character would carry just 6 bits, too few
  // for a byte.
  if (text.size() - body.size() > 2 || body.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(body.size() * 3 / 4);
  unsigned buffer = 0;
  int bits = 0;
  for (char c : body) {
    const auto value = alphabet.find(c);
    if (value == std::string::npos) return std::nullopt;
    buffer = (buffer << 6) | unsigned(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += char((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

std::string encryptData(const std::string& plaintext, const std::string& key, const std::string& iv) {
  if (key.size() != 16 || iv.size() != 16) throw std::runtime_error("response key and iv must be 16 bytes");
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // Padding adds 1 to 16 bytes, so 16 spare bytes are enough: a 16-byte plaintext becomes 32
  // bytes, a 15-byte one 16.
  std::string cipher(plaintext.size() + 16, '\0');
  int written = 0, tail = 0;
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                         reinterpret_cast<const unsigned char*>(iv.data())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(plaintext.data()),
                        int(plaintext.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) != 1) {
    throw std::runtime_error("encryption failed");
  }
  // Cut to the bytes really written, since Base64 would otherwise encode the unused tail as well.
  cipher.resize(size_t(written + tail));
  return base64Encode(cipher);
}

}  // namespace quorvel::service
