// The Windows parts under Wine: the probes that scripts/build-windows
// cross-builds (build/windows/bin) run in a private Wine prefix. A case is
// skipped, with the reason, when the cross-built files are missing or Wine
// cannot start programs here.
//
// The prefix: $QUORVEL_WINE_PREFIX (under CTest every case shares one in the
// build tree, removed by the fixture windows_wine_prefix), else a temporary
// folder of this process, removed at its end. The first start in a prefix
// builds it (about 10 s).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

const fs::path kBin = QUORVEL_WINDOWS_BIN;

struct Finished {
  int status = -1;     // the exit status, -1 when it did not exit normally
  std::string output;  // standard output and error together
};

// Runs `argv` with this process's environment, `set` ("NAME=value") put in
// and the variables named in `unset` taken out, and waits for it.
Finished run(const std::vector<std::string>& argv, const std::vector<std::string>& set,
             const std::vector<std::string>& unset = {}) {
  auto named = [](const std::string& entry, const std::string& name) {
    return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 &&
           entry[name.size()] == '=';
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry; ++entry) {
    bool dropped = false;
    for (const std::string& added : set) dropped |= named(*entry, added.substr(0, added.find('=')));
    for (const std::string& name : unset) dropped |= named(*entry, name);
    if (!dropped) environment.push_back(*entry);
  }
  environment.insert(environment.end(), set.begin(), set.end());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> argp;
  for (std::string& arg : args) argp.push_back(arg.data());
  argp.push_back(nullptr);

  // Into a file, not a pipe: Wine's own background processes (wineserver,
  // services) inherit the descriptors and hold a pipe open for seconds after
  // the program has ended.
  Finished finished;
  std::string outputPath = (fs::temp_directory_path() / "quorvel-wine-output-XXXXXX").string();
  const int outputFd = ::mkstemp(outputPath.data());
  if (outputFd < 0) return finished;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  posix_spawn_file_actions_addclose(&actions, outputFd);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argp[0], &actions, nullptr, argp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned == 0) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) finished.status = WEXITSTATUS(status);
    std::ifstream output(outputPath, std::ios::binary);
    finished.output.assign(std::istreambuf_iterator<char>(output), {});
  } else {
    finished.output = "cannot start " + argv[0] + ": " + std::strerror(spawned);
  }
  ::close(outputFd);
  ::unlink(outputPath.c_str());
  return finished;
}

bool executable(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0; }

// $QUORVEL_WINE, else Debian's wine64 (not on PATH), else a wine on PATH.
fs::path wineProgram() {
  if (const char* chosen = std::getenv("QUORVEL_WINE"); chosen && *chosen) return chosen;
  for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64", "/usr/bin/wine"}) {
    if (executable(candidate)) return candidate;
  }
  return {};
}

fs::path wineserverProgram(const fs::path& wine) {
  for (const fs::path& candidate :
       {wine.parent_path() / "wineserver", fs::path("/usr/lib/wine/wineserver"),
        fs::path("/usr/bin/wineserver")}) {
    if (executable(candidate)) return candidate;
  }
  return {};
}

// The text after `key` on the first line that starts with it ("\r" of the
// Windows line ends taken off; nothing else, "Windows " ends in a space).
std::string lineValue(const std::string& output, const std::string& key) {
  for (std::size_t at = 0; at < output.size();) {
    std::size_t end = output.find('\n', at);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    at = end + 1;
  }
  return "(no line " + key + ")";
}

fs::path temporaryFolder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  return ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
}

class WineProbe : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* shared = std::getenv("QUORVEL_WINE_PREFIX");
    ownPrefix_ = !(shared && *shared);
    prefix_ = ownPrefix_ ? temporaryFolder("quorvel-wine") : fs::path(shared);
    fs::create_directories(prefix_);
  }

  static void TearDownTestSuite() {
    if (!ownPrefix_) return;
    const fs::path server = wineserverProgram(wineProgram());
    if (!server.empty()) run({server.string(), "-k"}, {"WINEPREFIX=" + prefix_.string()});
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);  // does not follow the prefix's links (dosdevices)
  }

  void SetUp() override {
    for (const char* file :
         {"plugin_probe.exe", "orv_singbox_plugin_plugin.dll", "system_proxy_probe.exe"}) {
      if (!fs::exists(kBin / file)) {
        GTEST_SKIP() << "the cross-built " << (kBin / file).string()
                     << " is missing: scripts/build-windows builds it";
      }
    }
    wine_ = wineProgram();
    if (wine_.empty()) GTEST_SKIP() << "Wine is not installed (Debian package wine64)";
    const Finished ready = probe(kBin / "plugin_probe.exe", "--ready");
    if (ready.status != 0 || ready.output.find("ready") == std::string::npos) {
      GTEST_SKIP() << "Wine cannot start programs here (" << wine_.string() << "):\n"
                   << ready.output;
    }
  }

  Finished probe(const fs::path& program, const std::string& argument = {}) const {
    std::vector<std::string> argv = {wine_.string(), program.string()};
    if (!argument.empty()) argv.push_back(argument);
    // No Mono or Gecko installers when the prefix is made; no windows.
    return run(
        argv,
        {"WINEPREFIX=" + prefix_.string(), "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="},
        {"DISPLAY", "WAYLAND_DISPLAY"});
  }

  static inline fs::path prefix_;
  static inline bool ownPrefix_ = false;
  fs::path wine_;
};

TEST_F(WineProbe, ThePluginDllAnswersThePlatformVersion) {
  // As built, and installed in a folder whose name is not ASCII (under a user
  // folder named in Chinese): the host loads it through the UTF-16 path.
  const fs::path temp = temporaryFolder("quorvel-plugin");
  const fs::path installed = temp / "\u63d2\u4ef6 \u76ee\u5f55";  // "plug-in folder"
  fs::create_directories(installed);
  for (const char* file : {"plugin_probe.exe", "orv_singbox_plugin_plugin.dll"}) {
    fs::copy_file(kBin / file, installed / file);
  }
  for (const fs::path& folder : {kBin, installed}) {
    SCOPED_TRACE(folder.string());
    const Finished finished = probe(folder / "plugin_probe.exe");
    EXPECT_EQ(finished.status, 0) << finished.output;
    EXPECT_THAT(lineValue(finished.output, "platform version: "),
                AnyOf("Windows 10+", "Windows 8", "Windows 7", "Windows "))
        << finished.output;
  }
  fs::remove_all(temp);
}

TEST_F(WineProbe, TheSystemProxyPointsAtTheCoreAndIsPutBack) {
  const Finished finished = probe(kBin / "system_proxy_probe.exe");
  EXPECT_EQ(finished.status, 0) << finished.output;
  EXPECT_THAT(finished.output, Not(HasSubstr("FAIL"))) << finished.output;
  EXPECT_THAT(lineValue(finished.output, "started: "), HasSubstr("127.0.0.1:12334"))
      << finished.output;
}

}  // namespace
