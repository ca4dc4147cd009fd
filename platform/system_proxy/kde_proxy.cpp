/*
 * Reads and changes KDE's proxy settings by running kreadconfig and kwriteconfig as child
 * processes. kdeProxy() finds a matching pair on PATH and hands both paths to a KdeProxy, whose
 * methods go through run() once per key. kKeys ties snapshot() to restore(): what one reads, the
 * other writes back or deletes. quorvelPort() recognises the exact text pointAt() writes, so the
 * two must change together.
 */
#include "system_proxy.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace quorvel::sysproxy {

namespace {

constexpr const char* kKeys[] = {"ProxyType", "httpProxy", "httpsProxy", "socksProxy", "NoProxyFor"};

// An empty PATH entry means the current directory, and the loop bound lets a trailing one count:
// for "/usr/bin:" start becomes 9, equal to the size, and "./" plus the name is still tried. The
// result is empty when PATH is unset or nothing matches.
std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  std::string dirs = path;
  std::size_t start = 0;
  while (start <= dirs.size()) {
    const std::size_t end = dirs.find(':', start);
    const std::string dir = dirs.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// Runs a program with these arguments (no shell) and gives its exit status
// and standard output.
int run(const std::vector<std::string>& args, std::string* output) {
  // Close-on-exec: a child another thread starts meanwhile must not inherit
  // the write end, or the read below would wait for that child to end.
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copy on standard output does not carry close-on-exec, so it survives into the program.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // Output is drained before the wait: a child writing more than the pipe holds would otherwise
  // block for good. The parent's write end has to be closed by now, or end of file would never
  // come.
  std::string text;
  char buffer[256];
  ssize_t n = 0;
  while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) text.append(buffer, std::size_t(n));
  ::close(pipeFds[0]);
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  if (output) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// KDE: kioslaverc's "Proxy Settings" through kreadconfig/kwriteconfig.
class KdeProxy final : public DesktopProxy {
 public:
  KdeProxy(std::string read, std::string write) : _read(std::move(read)), _write(std::move(write)) {}

  std::string name() const override { return "kde"; }

  std::optional<Json> snapshot() override {
    Json snap = Json::object();
    for (const char* key : kKeys) {
      std::string value;
      // One key that fails drops the whole snapshot, so a partial one is never taken for the
      // user's settings.
      if (run({_read, "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key}, &value) != 0) {
        return std::nullopt;
      }
      while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.pop_back();
      snap[key] = value;
    }
    return snap;
  }

  bool pointAt(std::uint16_t port) override {
    const std::string address = "127.0.0.1 " + std::to_string(port);
    // ProxyType comes last and && stops at the first failure, so it is set only after the
    // addresses and the bypass list were written.
    return write("httpProxy", "http://" + address) && write("httpsProxy", "http://" + address) &&
           write("socksProxy", "socks://" + address) && write("NoProxyFor", bypassList()) && write("ProxyType", "1");
  }

  // With a null snapshot every key is deleted; in an object, a key that is missing, empty or not a
  // string is.
  bool restore(const Json& snap) override {
    bool ok = true;
    for (const char* key : kKeys) {
      const std::string value = snap.is_object() && snap.contains(key) && snap[key].is_string()
                                    ? snap[key].get<std::string>()
                                    : std::string();
      // The call stands left of ok, so the remaining keys are still tried after one has failed.
      ok = (value.empty() ? remove(key) : write(key, value)) && ok;
    }
    return ok;
  }

  std::optional<std::uint16_t> quorvelPort(const Json& snap) const override {
    if (!snap.is_object() || snap.value("ProxyType", "") != "1" || snap.value("NoProxyFor", "") != bypassList()) {
      return std::nullopt;
    }
    // "http://<host> <port>"
    const std::string http = snap.value("httpProxy", "");
    const std::string scheme = "http://";
    const std::size_t space = http.rfind(' ');
    if (http.rfind(scheme, 0) != 0 || space == std::string::npos || space < scheme.size()) return std::nullopt;
    return loopbackPort(http.substr(scheme.size(), space - scheme.size()), http.substr(space + 1));
  }

 private:
  static std::string bypassList() {
    std::string bypass;
    for (const std::string& host : bypassedHosts()) bypass += (bypass.empty() ? "" : ",") + host;
    return bypass;
  }
  bool write(const char* key, const std::string& value) {
    return run({_write, "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key, value}, nullptr) == 0;
  }
  bool remove(const char* key) {
    return run({_write, "--file", "kioslaverc", "--group", "Proxy Settings", "--key", key, "--delete"}, nullptr) == 0;
  }

  std::string _read;
  std::string _write;
};

}  // namespace

std::unique_ptr<DesktopProxy> kdeProxy() {
  // Both tools must be of the same version; 6 is preferred to 5.
  for (const char* version : {"6", "5"}) {
    const std::string read = findProgram(std::string("kreadconfig") + version);
    const std::string write = findProgram(std::string("kwriteconfig") + version);
    if (!read.empty() && !write.empty()) return std::make_unique<KdeProxy>(read, write);
  }
  return nullptr;
}

bool kdeSession() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  return desktop && std::strstr(desktop, "KDE") != nullptr;
}

}  // namespace quorvel::sysproxy
