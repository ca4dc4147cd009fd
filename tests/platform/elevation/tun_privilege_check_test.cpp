// TunPrivilegeCheck against real files: a helper in a folder of the test's
// own, its file capabilities set by setcap, and the check asked by a process
// that is not root (a child that gives root up first), as the client runs.

#include "platform/elevation/tun_privilege_check.h"

#include <grp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

extern char** environ;

using namespace quorvel;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;

// A folder that `nobody` may read, removed at the end.
struct HelperFolder {
  fs::path path;
  HelperFolder() {
    std::string pattern = (fs::temp_directory_path() / "quorvel-helper-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
    fs::permissions(path, fs::perms(0755));
  }
  ~HelperFolder() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path helper() const { return path / kTunHelperName; }
  // A real program as the helper (it is never run here).
  void install() const {
    fs::copy_file("/bin/true", helper());
    fs::permissions(helper(), fs::perms(0755));
  }
};

// setcap with the arguments as given (no shell); its exit status.
int setcap(std::vector<std::string> args) {
  args.insert(args.begin(), "setcap");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawnp(&child, "setcap", nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The check's answer in a child process that runs as `nobody`: 1 yes, 0 no,
// anything else a child that could not give root up.
int elevatedAsNobody(const fs::path& folder) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(3);
    ::_exit(TunPrivilegeCheck(folder).elevated() ? 1 : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool rootWithSetcap() { return ::geteuid() == 0 && setcap({"-v", "-q"}) != -1; }

}  // namespace

TEST(TunPrivilegeCheck, TheHelperCountsOnlyWithItsNetworkCapability) {
  if (!rootWithSetcap()) GTEST_SKIP() << "needs root and setcap (libcap2-bin) to give a helper its capability";
  struct Case {
    const char* name;
    std::function<void(const HelperFolder&)> prepare;
    int elevated;
  };
  const auto capable = [](const char* capabilities) {
    return [capabilities](const HelperFolder& f) {
      f.install();
      ASSERT_EQ(setcap({capabilities, f.helper().string()}), 0);
    };
  };
  const Case cases[] = {
      {"no helper", [](const HelperFolder&) {}, 0},
      {"a helper without capabilities", [](const HelperFolder& f) { f.install(); }, 0},
      {"cap_net_admin+ep, as installed", capable("cap_net_admin+ep"), 1},
      {"among others", capable("cap_net_raw,cap_net_admin+ep"), 1},
      {"permitted but not effective", capable("cap_net_admin+p"), 0},
      {"another capability", capable("cap_net_raw+ep"), 0},
      {"for the root of another user namespace",
       [](const HelperFolder& f) {
         f.install();
         ASSERT_EQ(setcap({"-n", "1000", "cap_net_admin+ep", f.helper().string()}), 0);
       },
       0},
      {"not executable",
       [capable](const HelperFolder& f) {
         capable("cap_net_admin+ep")(f);
         fs::permissions(f.helper(), fs::perms(0644));
       },
       0},
      {"a folder by the helper's name", [](const HelperFolder& f) { fs::create_directory(f.helper()); }, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HelperFolder folder;
    c.prepare(folder);
    EXPECT_EQ(elevatedAsNobody(folder.path), c.elevated);
  }
  // Root needs no helper.
  HelperFolder empty;
  EXPECT_TRUE(TunPrivilegeCheck(empty.path).elevated());
}

TEST(TunPrivilegeCheck, LooksBesideTheRunningExecutableUnlessGivenAFolder) {
  EXPECT_EQ(TunPrivilegeCheck().helperFolder(), fs::read_symlink("/proc/self/exe").parent_path());
  EXPECT_EQ(TunPrivilegeCheck("/opt/quorvel").helperFolder(), fs::path("/opt/quorvel"));
}

// The attribute's layouts that setcap does not write here: revision 3 whose
// root is this namespace's (the kernel reads it back as revision 2), the old
// revision 1, and values of the wrong length.
TEST(TunPrivilegeCheck, ReadsTheCapabilityAttributeByItsRevision) {
  struct Case {
    const char* name;
    std::vector<unsigned char> value;
    bool grants;
  };
  // magic_etc, permitted 0-31, inheritable 0-31, permitted 32-63, inheritable 32-63 [, rootid]
  const std::vector<unsigned char> v2 = {0x01, 0, 0, 0x02, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  auto with = [](std::vector<unsigned char> value, std::size_t at, unsigned char byte) {
    value[at] = byte;
    return value;
  };
  auto v3 = [&v2](unsigned char rootLow) {
    std::vector<unsigned char> value = v2;
    value[3] = 0x03;
    value.insert(value.end(), {rootLow, 0, 0, 0});
    return value;
  };
  std::vector<unsigned char> longer = v2;
  longer.push_back(0);
  const Case cases[] = {
      {"revision 2", v2, true},
      {"revision 2 without the effective flag", with(v2, 0, 0x00), false},
      {"CAP_NET_ADMIN in the inheritable set only", with(with(v2, 5, 0x00), 9, 0x10), false},
      {"capability 44 (bit 12 of the upper word)", with(with(v2, 5, 0x00), 13, 0x10), false},
      {"revision 3, root of this namespace", v3(0), true},
      {"revision 3, root is user 1000", v3(0xE8), false},
      {"revision 1", {0x01, 0, 0, 0x01, 0x00, 0x10, 0, 0, 0, 0, 0, 0}, false},
      {"revision 2 cut short", std::vector<unsigned char>(v2.begin(), v2.begin() + 12), false},
      {"revision 2 too long", longer, false},
      {"empty", {}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(capabilityGrantsNetAdmin(c.value.data(), c.value.size()), c.grants) << c.name;
  }
}
