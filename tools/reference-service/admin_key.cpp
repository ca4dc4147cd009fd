/*
 * Makes the admin key and keeps it in a file for as long as an AdminKeyFile object lives. The
 * constructor settles on a path, writes the key there with a closing newline, and throws if either
 * step fails. The destructor calls remove(), which takes away the file and then the folder, if one
 * was made.
 */
#include "admin_key.h"

#include "platform/atomic_file/atomic_write.h"
#include "service_crypto.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace quorvel::service {

namespace {

constexpr std::size_t kKeyBytes = 32;

// A folder of this user's that no one else may enter or list.
bool privateFolder(const char* path) {
  struct stat info {};
  // The null and empty tests come first because an unset variable arrives here as null. Mode 0700
  // passes; 0750 fails, since 077 covers all group and other bits.
  return path && *path && ::stat(path, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

}  // namespace

std::string newAdminKey() { return hex(randomBytes(kKeyBytes)); }

AdminKeyFile::AdminKeyFile(const std::string& path, int port, const std::string& key) {
  if (!path.empty()) {
    path_ = path;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); privateFolder(runtime)) {
    path_ = std::filesystem::path(runtime) / ("quorvel-service-" + std::to_string(port) + ".admin-key");
  } else {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quorvel-service-XXXXXX";
    if (!::mkdtemp(pattern.data())) {  // mode 0700
      throw std::runtime_error("cannot create a private folder " + pattern + ": " + std::strerror(errno));
    }
    folder_ = pattern;
    path_ = folder_ / "admin-key";
  }
  const std::string error = replaceFileAtomically(path_, key + "\n");
  if (!error.empty()) {
    // The file was left as it was: only the folder made for it goes.
    std::error_code ignored;
    // A constructor that throws gets no destructor call, so the new folder must go here.
    if (!folder_.empty()) std::filesystem::remove(folder_, ignored);
    throw std::runtime_error("cannot write the admin key file: " + error);
  }
}

void AdminKeyFile::remove() noexcept {
  std::error_code ignored;
  if (!path_.empty()) std::filesystem::remove(path_, ignored);
  if (!folder_.empty()) std::filesystem::remove(folder_, ignored);
  // Cleared paths make a second call, such as the destructor's, do nothing.
  path_.clear();
  folder_.clear();
}

}  // namespace quorvel::service
