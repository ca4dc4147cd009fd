#pragma once
// The service's side of the wire protocol: request signatures and the
// encryption of "data" (AES-128-CBC, PKCS#7, standard Base64); the digests and
// encodings of the object storage's protocol (SHA-1, HMAC-SHA1, URL-safe
// Base64).

#include <cstddef>
#include <optional>
#include <string>

namespace quorvel::service {

// `count` bytes from OpenSSL's random generator.
std::string randomBytes(std::size_t count);
// Lower-case hexadecimal, two digits a byte.
std::string hex(const std::string& bytes);
std::string md5Hex(const std::string& text);
std::string sha256Hex(const std::string& text);
std::string base64Encode(const std::string& bytes);
// The raw 20-byte digests.
std::string sha1(const std::string& bytes);
std::string hmacSha1(const std::string& key, const std::string& message);
// RFC 4648 URL-safe Base64 ("-" and "_") with "=" padding.
std::string urlSafeBase64Encode(const std::string& bytes);
// The inverse; the padding may be left out. Nothing for a text that is not
// URL-safe Base64.
std::optional<std::string> urlSafeBase64Decode(const std::string& text);
// AES-128-CBC with PKCS#7 padding, Base64-encoded. Key and IV are 16 bytes.
std::string encryptData(const std::string& plaintext, const std::string& key, const std::string& iv);

}  // namespace quorvel::service
