/*
 * Reads a configuration file, has it validated and stores the normalised document at the target
 * path. The text is first written to a temporary file and then renamed over the target, so a
 * failed validation or write leaves an existing target untouched. Inside, errors travel as
 * exceptions or as text; parseConfigFile returns them all as text, with the empty string for
 * success.
 */
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "config/config_validator.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace libcore {

namespace {

// Writes `text` to a new file at `path`. The document holds node passwords:
// on POSIX the file is created readable by the user only (whatever the
// umask); on Windows it inherits the per-user folder's access list.
std::string writeUserOnly(const std::filesystem::path& path, const std::string& text) {
#ifdef _WIN32
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return std::strerror(errno);
  out << text;
  out.flush();
  if (!out) return "write failed";
  return {};
#else
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::strerror(errno);
  std::string error;
  if (::fchmod(fd, 0600) != 0) error = std::strerror(errno);  // an existing file keeps its mode on open
  // write may take less than it was given: if 4096 of 10000 bytes went out, the next call starts
  // at offset 4096 with 5904 left. An error from fchmod keeps the loop from starting.
  for (std::size_t done = 0; error.empty() && done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    // Interrupted before anything was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) error = n < 0 ? std::strerror(errno) : "write failed";
    else done += std::size_t(n);
  }
  // close can report a late write failure, but an earlier error is the one kept.
  if (::close(fd) != 0 && error.empty()) error = std::strerror(errno);
  return error;
#endif
}

}  // namespace

std::string readTextFile(const std::string& path) {
  std::ifstream in(std::filesystem::path(path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
  std::ostringstream text;
  // An empty file sets the fail bit on text, not the bad bit on in, so it gives "" and does not
  // throw.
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
    // A failure here is not reported on its own; opening the temporary file then fails and gives
    // the reason.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
    // "a/box.json" gives "a/box.json.tmp". Being in the same directory keeps the rename within one
    // file system.
    const std::filesystem::path temporary = target.string() + ".tmp";
    if (const std::string failed = writeUserOnly(temporary, normalised.dump(2) + '\n'); !failed.empty()) {
      std::filesystem::remove(temporary, error);
      return "cannot write " + targetPath + ": " + failed;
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
