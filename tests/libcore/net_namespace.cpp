/*
 * Creates network namespaces for tests by running the ip program, and moves threads into them. All
 * commands go through runIp, which returns the standard output or throws; a NetNamespace adds its
 * own name to them and deletes the namespace at the end of its life. Inside switches the calling
 * thread for as long as the object lives, so it has to be destroyed on the thread that created it.
 * namespacesAvailable is the check to make first, as the rest needs root.
 */
#include "libcore/net_namespace.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace libcore_test {

namespace {

// Reads until end of file, which comes only once every write end is closed; the caller must close
// its own first or this blocks forever. An error other than EINTR ends the text like an end of
// file.
std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t size = ::read(fd, buffer, sizeof buffer);
    if (size > 0) {
      text.append(buffer, static_cast<std::size_t>(size));
    } else if (size < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  return text;
}

}  // namespace

std::string runIp(const std::vector<std::string>& arguments) {
  int output[2];
  int errors[2];
  // Close-on-exec keeps the original pipe ends out of the started program. The copies made by dup2
  // as descriptors 1 and 2 do not have the flag and stay open there.
  if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(errors, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
  std::vector<std::string> words{"ip"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers refer into words, which must not change from here until the spawn.
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // Returns the error number itself instead of setting errno.
  int error = ::posix_spawnp(&pid, "ip", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  ::close(errors[1]);
  if (error != 0) {
    ::close(output[0]);
    ::close(errors[0]);
    throw std::runtime_error(std::string("cannot run ip: ") + std::strerror(error));
  }
  // ip's output is small: read the error output after the standard one.
  std::string text = readAll(output[0]);
  std::string complaint = readAll(errors[0]);
  ::close(output[0]);
  ::close(errors[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program killed by a signal did not exit normally and counts as failed too.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::string command = "ip";
    for (const auto& argument : arguments) command += " " + argument;
    throw std::runtime_error(command + " failed: " + complaint);
  }
  return text;
}

NetNamespace::NetNamespace() {
  static std::atomic<int> counter{0};
  // Process id and counter keep names apart between and within test processes: the first one in
  // process 4321 is "qvt-4321-1".
  _name = "qvt-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
  runIp({"netns", "add", _name});
  ip({"link", "set", "lo", "up"});
}

NetNamespace::~NetNamespace() {
  // An exception leaving a destructor would end the process.
  try {
    runIp({"netns", "delete", _name});
  } catch (...) {
    // A namespace that cannot be deleted goes with the machine.
  }
}

std::string NetNamespace::ip(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all{"-n", _name};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return runIp(all);
}

nlohmann::json NetNamespace::ipJson(const std::vector<std::string>& arguments) const {
  std::vector<std::string> all{"-j", "-n", _name};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::string text = runIp(all);
  // Blank output stands for an empty result; the parser would throw on it.
  if (text.find_first_not_of(" \n") == std::string::npos) return nlohmann::json::array();
  return nlohmann::json::parse(text);
}

NetNamespace::Inside::Inside(const NetNamespace& space) {
  // setns changes only the calling thread, so the namespace to return to is read from thread-self;
  // /proc/self would give the main thread's.
  _previous = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
  int target = ::open(("/run/netns/" + space.name()).c_str(), O_RDONLY | O_CLOEXEC);
  if (_previous < 0 || target < 0 || ::setns(target, CLONE_NEWNET) != 0) {
    // The reason is saved first, since close may overwrite errno. Both descriptors are closed by
    // hand because the destructor does not run when a constructor throws.
    std::string reason = std::strerror(errno);
    if (target >= 0) ::close(target);
    if (_previous >= 0) ::close(_previous);
    throw std::runtime_error("cannot enter " + space.name() + ": " + reason);
  }
  ::close(target);
}

NetNamespace::Inside::~Inside() {
  ::setns(_previous, CLONE_NEWNET);
  ::close(_previous);
}

// Fills in why only when the result is false; the pointer must not be null.
bool namespacesAvailable(std::string* why) {
  if (::geteuid() != 0) {
    *why = "needs root (network namespaces, TUN devices)";
    return false;
  }
  if (!std::filesystem::exists("/dev/net/tun")) {
    *why = "/dev/net/tun is missing";
    return false;
  }
  try {
    runIp({"-V"});
  } catch (const std::exception& error) {
    *why = std::string("the ip program (iproute2) is needed: ") + error.what();
    return false;
  }
  return true;
}

}  // namespace libcore_test
