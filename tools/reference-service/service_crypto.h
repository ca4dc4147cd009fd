#pragma once
// The service's side of the wire protocol: request signatures and the
// encryption of "data" (AES-128-CBC, PKCS#7, standard Base64).

#include <cstddef>
#include <string>

namespace quorvel::service {

// `count` bytes from OpenSSL's random generator.
std::string randomBytes(std::size_t count);
// Lower-case hexadecimal, two digits a byte.
std::string hex(const std::string& bytes);
std::string md5Hex(const std::string& text);
std::string sha256Hex(const std::string& text);
std::string base64Encode(const std::string& bytes);
// AES-128-CBC with PKCS#7 padding, Base64-encoded. Key and IV are 16 bytes.
std::string encryptData(const std::string& plaintext, const std::string& key, const std::string& iv);

}  // namespace quorvel::service
