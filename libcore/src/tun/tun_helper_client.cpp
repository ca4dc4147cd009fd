/*
 * Sets up, takes down and recovers a Linux TUN tunnel through a separate helper program, talking
 * to it in JSON requests. A small record file brackets the tunnel's life: openTun writes it before
 * the helper is asked for anything, and it is removed once the helper confirms that the tunnel is
 * gone, or when the helper refused or could not be started. If that confirmation does not come,
 * the record stays, and cleanUpTunRecord uses it at a later start to have the leftovers removed.
 * The session returned by openTun owns both the device descriptor and the helper process, and
 * destroying it runs the closing sequence.
 */
#include "tun/tun_helper_client.h"

#include <stdexcept>

#include "box_logger.h"

#ifndef _WIN32

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "tun/tun_helper_process.h"

namespace libcore {

namespace {

// Upper bounds for one helper answer each. kCloseTimeout also bounds the wait for the helper to
// exit, so destroying a session can take up to about twice that: once for the answer, once for the
// exit.
constexpr auto kOpenTimeout = std::chrono::seconds(10);
constexpr auto kCloseTimeout = std::chrono::seconds(2);
constexpr auto kCleanTimeout = std::chrono::seconds(5);
// A record such as {"name":"qvtun0","table":2022} takes 30 bytes, so this leaves ample room while
// keeping the read in readRecord bounded.
constexpr std::size_t kMaxRecordSize = 256;

// What a later run needs to name the leftovers to the helper; address and MTU are not kept.
struct TunRecord {
  std::string name;
  int table = 0;
};

// Writes to a temporary file beside the target, flushes it and renames it into place, so a crash
// part way leaves either the old record or the complete new one under the real name. Throws on
// failure, which makes openTun stop before the helper is started.
void writeRecord(const std::string& path, const TunRequest& request) {
  std::string text = nlohmann::json{{"name", request.name}, {"table", request.table}}.dump();
  std::string temporary = path + ".tmp";
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_TRUNC discards what an
  // interrupted earlier write left in the temporary file.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    throw std::runtime_error("cannot write the tunnel record " + path + ": " +
                             std::strerror(errno));
  }
  bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // fsync is called even after a short write, and the result stays false in that case. The data
  // has to reach the disk before the rename, or a power loss could leave the final name on an
  // empty file.
  written = ::fsync(fd) == 0 && written;
  ::close(fd);
  if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
    // Keeps the error before unlink can change errno.
    int error = errno;
    ::unlink(temporary.c_str());
    throw std::runtime_error("cannot write the tunnel record " + path + ": " +
                             std::strerror(error));
  }
}

// The record as written by writeRecord, or nothing when the file holds anything else.
std::optional<TunRecord> readRecord(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // One byte more than the limit, so an oversized file shows itself: a read that returns 257 bytes
  // means the file is longer than 256 and is rejected below.
  char buffer[kMaxRecordSize + 1];
  ssize_t size = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (size <= 0 || static_cast<std::size_t>(size) > kMaxRecordSize) return std::nullopt;
  // The last argument turns parse exceptions off, so broken text yields a discarded value instead
  // of a throw.
  auto object = nlohmann::json::parse(buffer, buffer + size, nullptr, false);
  if (object.is_discarded() || !object.is_object() || object.size() != 2) return std::nullopt;
  auto name = object.find("name");
  auto table = object.find("table");
  if (name == object.end() || table == object.end()) return std::nullopt;
  if (!name->is_string() || !table->is_number_integer()) return std::nullopt;
  const auto& text = name->get_ref<const std::string&>();
  // Accepts just qvtun0 to qvtun7. Together with the table range below, this keeps a damaged or
  // foreign file from making the helper remove some other interface or table. Name and table are
  // checked separately, so qvtun3 with table 2022 passes.
  if (text.size() != 6 || text.compare(0, 5, "qvtun") != 0 || text[5] < '0' || text[5] > '7') {
    return std::nullopt;
  }
  // Read as 64 bits and range-checked before narrowing, so a huge number cannot wrap into the
  // accepted range.
  auto number = table->get<std::int64_t>();
  if (number < 2022 || number > 2029) return std::nullopt;
  return TunRecord{text, static_cast<int>(number)};
}

// A record that is already gone counts as removed; other failures are logged and not thrown, which
// lets the destructor and the error paths call this.
void removeRecord(const std::string& path) {
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
    logWarn("cannot remove the tunnel record " + path + ": " + std::strerror(errno));
  }
}

// Expects an answer whose "ok" is false; a missing or non-string "error" gives the fixed text.
std::string errorOf(const nlohmann::json& answer) {
  auto error = answer.find("error");
  if (error != answer.end() && error->is_string()) return error->get<std::string>();
  return "the tunnel helper refused without a reason";
}

// The file capability's permitted and effective bits for CAP_NET_ADMIN (security.capability,
// struct vfs_cap_data, revision 2 or 3).
bool fileCarriesNetworkAdministration(const std::string& path) {
  // Sized for the longer revision 3 layout; revision 2 data is shorter and still fits.
  unsigned char data[sizeof(vfs_ns_cap_data)] = {};
  ssize_t size = ::getxattr(path.c_str(), "security.capability", data, sizeof data);
  if (size < static_cast<ssize_t>(XATTR_CAPS_SZ_2)) return false;
  // The attribute is stored little-endian whatever the host is, so words are put together byte by
  // byte. The bytes 00 10 00 00 give 0x1000, which is bit 12, CAP_NET_ADMIN.
  auto word = [&](std::size_t offset) {
    return static_cast<std::uint32_t>(data[offset]) |
           static_cast<std::uint32_t>(data[offset + 1]) << 8 |
           static_cast<std::uint32_t>(data[offset + 2]) << 16 |
           static_cast<std::uint32_t>(data[offset + 3]) << 24;
  };
  std::uint32_t magic = word(0);
  std::uint32_t revision = magic & VFS_CAP_REVISION_MASK;
  if (revision != VFS_CAP_REVISION_2 && revision != VFS_CAP_REVISION_3) return false;
  // One flag covers the whole file. Without it the capability would be permitted after exec but
  // not effective, and the program would have to raise it itself.
  if ((magic & VFS_CAP_FLAGS_EFFECTIVE) == 0) return false;
  std::uint32_t permitted = word(4);  // data[0].permitted: capabilities 0 to 31
  return (permitted & (1u << CAP_NET_ADMIN)) != 0;
}

}  // namespace

TunSession::TunSession(int fd, std::string name, std::string egress, int egressIndex,
                       std::unique_ptr<TunHelperProcess> helper, std::string recordPath)
    : _fd(fd),
      _name(std::move(name)),
      _egress(std::move(egress)),
      _egressIndex(egressIndex),
      _helper(std::move(helper)),
      _recordPath(std::move(recordPath)) {}

// The descriptor is closed first, then the helper is asked to undo its setup, then its exit is
// awaited. A failed or refused close is only logged, since a destructor must not throw.
TunSession::~TunSession() {
  if (_fd >= 0) ::close(_fd);
  bool removed = false;
  try {
    auto answer = _helper->call({{"op", "close"}}, kCloseTimeout);
    removed = answer["ok"].get<bool>();
    if (!removed) logWarn("closing the tunnel " + _name + ": " + errorOf(answer));
  } catch (const std::exception& error) {
    logWarn("closing the tunnel " + _name + ": " + error.what());
  }
  _helper->finish(kCloseTimeout);
  // Without the helper's word that all is gone, the record stays for the next start.
  if (removed) removeRecord(_recordPath);
}

// After this the destructor no longer closes the descriptor, but it still has the helper take the
// tunnel down, so the session must outlive the use of the device.
int TunSession::releaseFd() {
  int fd = _fd;
  _fd = -1;
  return fd;
}

std::string tunHelperPath() {
  Dl_info info{};
  link_map* module = nullptr;
  // Looks up the module that contains this very function, which is the shared library when the
  // core is loaded as one, and not the host program's path.
  if (::dladdr1(reinterpret_cast<void*>(&tunHelperPath), &info, reinterpret_cast<void**>(&module),
                RTLD_DL_LINKMAP) == 0) {
    return {};
  }
  std::error_code error;
  std::filesystem::path file;
  // The dynamic linker leaves l_name empty for the main program, hence the fallback to
  // /proc/self/exe.
  if (module != nullptr && module->l_name != nullptr && module->l_name[0] != '\0') {
    file = module->l_name;
  } else {
    file = std::filesystem::read_symlink("/proc/self/exe", error);  // the main program
    if (error) return {};
  }
  auto helper = std::filesystem::absolute(file, error).parent_path() / "quorvel-tun-helper";
  if (error || !std::filesystem::is_regular_file(helper, error)) return {};
  return helper.string();
}

// Goes from the plainest obstacle to the most specific, so that the reason names the first thing
// to put right. The checks predict whether exec would grant the capability; the helper is not
// started.
bool tunHelperUsable(const std::string& helperPath, std::string* why) {
  auto refuse = [&](std::string reason) {
    if (why != nullptr) *why = std::move(reason);
    return false;
  };
  struct stat status {};
  if (helperPath.empty() || ::stat(helperPath.c_str(), &status) != 0) {
    return refuse("the tunnel helper is missing");
  }
  if (!S_ISREG(status.st_mode) || ::access(helperPath.c_str(), X_OK) != 0) {
    return refuse("the tunnel helper " + helperPath + " cannot be run");
  }
  // A capability missing from the bounding set cannot be gained through exec, even by root, so
  // this comes before the root shortcut.
  if (::prctl(PR_CAPBSET_READ, CAP_NET_ADMIN, 0, 0, 0) != 1) {
    return refuse("this process may not pass on the network administration right");
  }
  // Root gets its capabilities on exec without file capabilities, so the three checks below do not
  // apply to it.
  if (::geteuid() == 0) return true;
  if (::prctl(PR_GET_NO_NEW_PRIVS, 0, 0, 0, 0) == 1) {
    return refuse("this process runs with no_new_privs, which keeps the helper unprivileged");
  }
  struct statvfs mount {};
  if (::statvfs(helperPath.c_str(), &mount) == 0 && (mount.f_flag & ST_NOSUID) != 0) {
    return refuse("the tunnel helper " + helperPath +
                  " is on a nosuid file system, which ignores its capability");
  }
  if (!fileCarriesNetworkAdministration(helperPath)) {
    return refuse("the tunnel helper " + helperPath +
                  " lacks the capability cap_net_admin+ep (setcap)");
  }
  return true;
}

std::unique_ptr<TunSession> openTun(const std::string& helperPath, const TunRequest& request,
                                    const std::string& recordPath) {
  if (helperPath.empty() || ::access(helperPath.c_str(), F_OK) != 0) {
    throw std::runtime_error("the tunnel helper is missing" +
                             (helperPath.empty() ? std::string() : " (" + helperPath + ")"));
  }
  // Must come before the helper starts: from the moment the request is sent there may be something
  // to clean up.
  writeRecord(recordPath, request);
  std::unique_ptr<TunHelperProcess> helper;
  nlohmann::json answer;
  int fd = -1;
  try {
    helper = std::make_unique<TunHelperProcess>(helperPath);
    answer = helper->call({{"op", "open"},
                           {"name", request.name},
                           {"address", request.address},
                           {"mtu", request.mtu},
                           {"auto_route", request.autoRoute},
                           {"strict_route", request.strictRoute},
                           {"table", request.table}},
                          kOpenTimeout, &fd);
  } catch (...) {
    // A helper that did not answer may still have set something up; it removes that when its
    // socket closes, and the record stays for the next start in case it cannot.
    if (!helper) removeRecord(recordPath);
    // Unwinding destroys the helper object, which closes the socket and waits for the exit.
    throw;
  }
  if (!answer["ok"].get<bool>()) {
    if (fd >= 0) ::close(fd);
    // The helper is given time to exit before the record goes; a refusal is taken to mean that
    // nothing was left behind.
    helper->finish(kCloseTimeout);
    removeRecord(recordPath);
    throw std::runtime_error("cannot open the tunnel: " + errorOf(answer));
  }
  // An accepted request without a descriptor is unusable. The throw destroys the helper object and
  // so closes its socket; the record stays, as no removal was confirmed.
  if (fd < 0) throw std::runtime_error("the tunnel helper did not hand over the device");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  std::string egress;
  int egressIndex = 0;
  if (auto value = answer.find("egress"); value != answer.end() && value->is_string()) {
    egress = value->get<std::string>();
  }
  if (auto value = answer.find("egress_index");
      value != answer.end() && value->is_number_integer()) {
    egressIndex = value->get<int>();
  }
  // The name the helper reports wins over the requested one.
  std::string name = request.name;
  if (auto value = answer.find("name"); value != answer.end() && value->is_string()) {
    name = value->get<std::string>();
  }
  return std::make_unique<TunSession>(fd, std::move(name), std::move(egress), egressIndex,
                                      std::move(helper), recordPath);
}

void cleanUpTunRecord(const std::string& helperPath, const std::string& recordPath) {
  try {
    if (::access(recordPath.c_str(), F_OK) != 0) return;
    auto record = readRecord(recordPath);
    if (!record) {
      logWarn("the tunnel record " + recordPath + " cannot be read; removing it");
      removeRecord(recordPath);
      return;
    }
    std::string what =
        "the tunnel " + record->name + " and routing table " + std::to_string(record->table);
    // The record is kept here, so a later start that does find the helper can still clean up.
    if (helperPath.empty()) {
      logWarn(what + " may be left by an earlier run, but the tunnel helper is missing");
      return;
    }
    TunHelperProcess helper(helperPath);
    auto answer = helper.call({{"op", "clean"}, {"name", record->name}, {"table", record->table}},
                              kCleanTimeout);
    helper.finish(kCloseTimeout);
    // A refusal keeps the record too, and so does an exception from starting or calling the
    // helper, which ends in the handler below.
    if (!answer["ok"].get<bool>()) {
      logWarn("cannot remove " + what + " left by an earlier run: " + errorOf(answer));
      return;
    }
    removeRecord(recordPath);
    logWarn("removed " + what + " left by an earlier run");
  } catch (const std::exception& error) {
    logWarn("cannot clean up after an earlier tunnel: " + std::string(error.what()));
  }
}

}  // namespace libcore

#endif  // !_WIN32 (Windows opens its tunnel through Wintun: wintun_device.cpp)
