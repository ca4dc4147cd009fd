/*
 * Reads a configuration, has it validated and writes the normalised form to another path.
 * Validation comes before the first write, so a refused configuration leaves an existing output
 * file untouched. Failures come back as text, and an empty text means success.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config_validator.h"

namespace libcore {

std::string readTextFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  // An empty file inserts nothing and sets the fail bit of text, not the bad bit of in, so it
  // yields an empty string rather than an error.
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

std::string parseConfigFile(const std::string& targetPath, const std::string& sourcePath) {
  try {
    if (sourcePath.empty()) return "no configuration file given";
    if (targetPath.empty()) return "no output path given";
    const Json normalised = ConfigValidator::validateText(readTextFile(sourcePath));
    const std::filesystem::path target(targetPath);
    std::error_code error;
    // The error is not looked at here; a directory that could not be made shows up when the file
    // is opened.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    const std::filesystem::path temporary = target.string() + ".tmp";
    {
      // The text goes to a neighbouring file that is renamed once complete, so a failed write does
      // not truncate the target. The inner block closes the stream before the rename.
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (!out) return "cannot write " + targetPath + ": " + std::strerror(errno);
      out << normalised.dump(2) << '\n';
      out.flush();
      if (!out) return "cannot write " + targetPath;
    }
    std::filesystem::rename(temporary, target, error);
    if (error) {
      std::filesystem::remove(temporary, error);
      return "cannot write " + targetPath + ": " + error.message();
    }
    return {};
  } catch (const std::exception& error) {
    return error.what();
  }
}

}  // namespace libcore
