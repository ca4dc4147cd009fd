#pragma once
// The service's side of the wire protocol: request signatures and the
// encryption of "data" (AES-128-CBC, PKCS#7, standard Base64).

#include <string>

namespace quorvel::service {

std::string md5Hex(const std::string& text);
std::string sha256Hex(const std::string& text);
std::string base64Encode(const std::string& bytes);
// AES-128-CBC with PKCS#7 padding, Base64-encoded. Key and IV are 16 bytes.
std::string encryptData(const std::string& plaintext, const std::string& key, const std::string& iv);

}  // namespace quorvel::service
