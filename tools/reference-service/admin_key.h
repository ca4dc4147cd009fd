#pragma once
// The key of quorvel-service's /__admin endpoints. The service makes a new
// one at every start and writes it where only this user can read it; the
// tests and scripts that drive the service read it there and send it as
// "X-Admin-Key". Other local accounts reach the loopback port too, and the
// admin endpoints hand out one-time codes and replace the service's data.

#include <filesystem>
#include <string>

namespace quorvel::service {

// 32 bytes from the OS random source, as 64 hex digits. Throws when the
// source fails.
std::string newAdminKey();

// The file that holds the admin key while the service runs: `path` when one
// is given, else "quorvel-service-<port>.admin-key" in $XDG_RUNTIME_DIR when
// that is a folder of this user's closed to others, else "admin-key" in a new
// private folder (mode 0700) under $TMPDIR or /tmp. The key is written
// atomically to a file created with mode 0600, so it is never readable by
// others, not even for a moment. remove() (also at destruction) deletes the
// file and a folder made for it.
class AdminKeyFile {
 public:
  // Throws with a message naming the path when the file cannot be written.
  AdminKeyFile(const std::string& path, int port, const std::string& key);
  ~AdminKeyFile() { remove(); }
  AdminKeyFile(const AdminKeyFile&) = delete;
  AdminKeyFile& operator=(const AdminKeyFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  void remove() noexcept;

 private:
  std::filesystem::path path_;
  std::filesystem::path folder_;  // made for the file, else empty
};

}  // namespace quorvel::service
