/*
 * Turns Base64 text into plaintext and back with AES-128 in CBC mode through OpenSSL. Both decrypt
 * overloads end in decryptBytes, which checks the key sizes, decodes the Base64, checks the block
 * length and only then runs the cipher. Each call creates its own cipher context, and the object
 * holds just the key and the vector, which no method changes. Encryption reports failure as an
 * empty string rather than a Result.
 */
#include "crypto_util.h"

#include <array>

#include <openssl/evp.h>

#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

namespace {

// The AES block size in bytes. A 128-bit key and the CBC vector have the same length, so one
// constant checks all three.
constexpr int kBlock = 16;

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Value of each Base64 character, -1 for anything else.
constexpr std::array<signed char, 256> base64Values() {
  std::array<signed char, 256> table{};
  for (auto& v : table) v = -1;
  const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
  return table;
}

// Standard Base64 with padding, decoded in one pass; anything else (a stray
// character, misplaced or missing padding) is refused rather than skipped.
std::optional<QByteArray> decodeBase64(const QByteArray& text) {
  static constexpr auto values = base64Values();
  const qsizetype n = text.size();
  if (n == 0 || n % 4 != 0) return std::nullopt;
  const auto* in = reinterpret_cast<const unsigned char*>(text.constData());
  // Reading in[n - 2] is in range because n is at least 4 here. "QUJD" has no padding and gives 3
  // bytes, "QUI=" gives 2 and "QQ==" gives 1.
  const int padding = in[n - 1] == '=' ? (in[n - 2] == '=' ? 2 : 1) : 0;
  QByteArray out(n / 4 * 3 - padding, Qt::Uninitialized);
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  qsizetype written = 0;
  for (qsizetype i = 0; i < n; i += 4) {
    const bool last = i + 4 == n;
    int v[4];
    for (int k = 0; k < 4; ++k) {
      // Only the trailing places of the last group may hold '='. Elsewhere it maps to -1 and the
      // text is refused, as in "QQ==QUJD".
      const bool pad = last && k >= 4 - padding;
      v[k] = pad ? 0 : values[in[i + k]];
      if (v[k] < 0) return std::nullopt;
    }
    // Four 6-bit values make 24 bits: "QUJD" is 16, 20, 9 and 3, which gives 0x414243, the bytes
    // of "ABC".
    const quint32 triple = quint32(v[0]) << 18 | quint32(v[1]) << 12 | quint32(v[2]) << 6 | quint32(v[3]);
    const int bytes = last ? 3 - padding : 3;
    if (bytes > 0) o[written++] = static_cast<unsigned char>(triple >> 16);
    if (bytes > 1) o[written++] = static_cast<unsigned char>(triple >> 8);
    if (bytes > 2) o[written++] = static_cast<unsigned char>(triple);
  }
  return out;
}

}  // namespace

// The lengths are checked at use and not here, so a key of the wrong size shows up as a failed
// decrypt or an empty encrypt result.
CryptoUtil::CryptoUtil(const QString& key, const QString& iv) : key_(key.toUtf8()), iv_(iv.toUtf8()) {}

Result<QString, QString> CryptoUtil::decrypt(const QString& text) const { return decrypt(text.toUtf8()); }

Result<QString, QString> CryptoUtil::decrypt(const QByteArray& base64) const {
  auto bytes = decryptBytes(base64);
  if (!bytes.ok()) return Result<QString, QString>::failure(bytes.error());
  return Result<QString, QString>::success(QString::fromUtf8(bytes.value()));
}

Result<QByteArray, QString> CryptoUtil::decryptBytes(const QByteArray& base64) const {
  using R = Result<QByteArray, QString>;
  // Sizes count UTF-8 bytes, so 16 characters with a non-ASCII letter among them fail. OpenSSL
  // reads 16 bytes from each pointer without knowing the buffer's length, so this must come before
  // the init.
  if (key_.size() != kBlock || iv_.size() != kBlock) return R::failure(QStringLiteral("Invalid key or IV length"));
  std::optional<QByteArray> bytes = decodeBase64(base64);
  if (!bytes) return R::failure(QStringLiteral("FormatException: Invalid Base64 input"));
  if (bytes->isEmpty() || bytes->size() % kBlock != 0) {
    return R::failure(QStringLiteral("Input data length must be a multiple of cipher's block size"));
  }
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) return R::failure(QStringLiteral("cipher unavailable"));
  const auto* key = reinterpret_cast<const unsigned char*>(key_.constData());
  const auto* iv = reinterpret_cast<const unsigned char*>(iv_.constData());
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key, iv) != 1) {
    return R::failure(QStringLiteral("cipher unavailable"));
  }
  // Decrypted in place: OpenSSL allows the output to be the input buffer, and
  // the plaintext is never longer than the cipher text.
  QByteArray plain = std::move(*bytes);
  int written = 0;
  int tail = 0;
  auto* buffer = reinterpret_cast<unsigned char*>(plain.data());
  // Update holds back the last block until Final can check its padding, so the tail goes after the
  // bytes already written. For 32 bytes of input, Update gives 16 and Final 0 to 15 more.
  if (EVP_DecryptUpdate(ctx.get(), buffer, &written, buffer, int(plain.size())) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), buffer + written, &tail) != 1) {
    return R::failure(QStringLiteral("Invalid or corrupted pad block"));
  }
  plain.truncate(written + tail);
  return R::success(std::move(plain));
}

QString CryptoUtil::encrypt(const QString& plaintext) const {
  QByteArray input = plaintext.toUtf8();
  CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  // Padding adds 1 to 16 bytes, so one extra block is enough: 5 bytes of input become 16, and 16
  // become 32.
  QByteArray cipher(input.size() + kBlock, Qt::Uninitialized);
  int written = 0;
  int tail = 0;
  auto* out = reinterpret_cast<unsigned char*>(cipher.data());
  // Short-circuit evaluation fixes the order: sizes and context are checked before the init, and
  // each cipher step runs only if the one before it succeeded.
  if (key_.size() != kBlock || iv_.size() != kBlock || !ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key_.constData()),
                         reinterpret_cast<const unsigned char*>(iv_.constData())) != 1 ||
      EVP_EncryptUpdate(ctx.get(), out, &written, reinterpret_cast<const unsigned char*>(input.constData()),
                        int(input.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), out + written, &tail) != 1) {
    return {};
  }
  cipher.truncate(written + tail);
  return QString::fromLatin1(cipher.toBase64());
}

}  // namespace quorvel
