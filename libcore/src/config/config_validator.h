#pragma once

#include <string>

#include "config/json_checker.h"

namespace libcore {

// Validates a configuration document (log, dns, inbounds, outbounds, route,
// experimental) and gives it back normalised: members whose value is null
// count as absent and are left out. Throws ValidationError whose text names
// the JSON path of the first problem.
class ConfigValidator {
 public:
  static Json validate(Json document);
  static Json validateText(std::string_view text);

  // The shadowsocks methods the core implements (the AEAD ciphers).
  static bool isSupportedShadowsocksMethod(std::string_view method);
};

// parse(): reads sourcePath, validates it, writes the normalised document to
// targetPath. Gives the empty text on success, the error text otherwise.
std::string parseConfigFile(const std::string& targetPath, const std::string& sourcePath);

// Reads a whole file; throws std::runtime_error naming the path on failure.
std::string readTextFile(const std::string& path);

}  // namespace libcore
