#pragma once

// Two network namespaces of the test's own, joined by a veth pair: the
// "client" side, where the core and the applications run, and the "far"
// side, where the nodes and the servers the applications want live. Nothing
// leaves them: the client's only way out is the veth, and the far side's
// target address sits on its own loopback.
//
//   client ns  veth-c 10.77.0.1/24  <->  veth-s 10.77.0.2/24  far ns
//              default via 10.77.0.2                          lo: 10.88.0.1/32
//
// enter() moves the calling thread (and the threads and processes it starts
// afterwards) into the client namespace, with a resolver address of its own
// (kResolverAddress, reached by the default route only) in /etc/resolv.conf
// through a private mount namespace; the destructor moves the thread back and
// deletes both namespaces.

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace libcore_test {

class NetnsPair {
 public:
  static constexpr const char* kClientAddress = "10.77.0.1";
  static constexpr const char* kFarAddress = "10.77.0.2";
  static constexpr const char* kTargetAddress = "10.88.0.1";
  static constexpr const char* kResolverAddress = "10.99.0.53";

  // Why the tests cannot run here, or "" when they can.
  static std::string unavailable() {
    if (::geteuid() != 0) return "needs root for network namespaces";
    if (!std::filesystem::exists("/dev/net/tun")) return "no /dev/net/tun";
    if (std::system("ip -V >/dev/null 2>&1") != 0) return "no ip program (iproute2)";
    return "";
  }

  NetnsPair() : client("qvc" + std::to_string(::getpid())), far("qvs" + std::to_string(::getpid())) {
    _home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    remove();
    ok = run("ip netns add " + client) && run("ip netns add " + far) &&
         run("ip link add veth-c netns " + client + " type veth peer name veth-s netns " + far) &&
         run(in(client) + "ip addr add " + kClientAddress + "/24 dev veth-c") &&
         run(in(client) + "ip link set veth-c up") && run(in(client) + "ip link set lo up") &&
         run(in(client) + "ip route add default via " + kFarAddress) &&
         run(in(far) + "ip addr add " + kFarAddress + "/24 dev veth-s") && run(in(far) + "ip link set veth-s up") &&
         run(in(far) + "ip link set lo up") && run(in(far) + "ip addr add " + kTargetAddress + "/32 dev lo");
    // What runs on the far side (through "ip netns exec") asks the far
    // side's own DNS server, never the machine's.
    std::error_code error;
    std::filesystem::create_directories("/etc/netns/" + far, error);
    if (FILE* file = std::fopen(("/etc/netns/" + far + "/resolv.conf").c_str(), "w")) {
      std::fprintf(file, "nameserver %s\n", kFarAddress);
      std::fclose(file);
    }
  }
  ~NetnsPair() {
    leave();
    if (_home >= 0) ::close(_home);
    remove();
  }

  // `directory`: where the namespace's resolv.conf is written.
  bool enter(const std::filesystem::path& directory) {
    const int fd = ::open(("/run/netns/" + client).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (!entered) return false;
    const std::string resolv = (directory / "resolv.conf").string();
    if (FILE* file = std::fopen(resolv.c_str(), "w")) {
      std::fprintf(file, "nameserver %s\noptions timeout:2 attempts:2\n", kResolverAddress);
      std::fclose(file);
    }
    // The process's own mount namespace, made once (later the process has
    // threads, which unshare refuses).
    static const bool privateMounts =
        ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_SLAVE | MS_REC, nullptr) == 0;
    _mounted = privateMounts && ::mount(resolv.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) == 0;
    return _mounted;
  }
  void leave() {
    if (_home >= 0) ::setns(_home, CLONE_NEWNET);
    if (_mounted) ::umount2("/etc/resolv.conf", MNT_DETACH);
    _mounted = false;
  }

  // "ip netns exec <ns> " for a command line.
  static std::string in(const std::string& ns) { return "ip netns exec " + ns + " "; }
  static bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
  // What a command prints (stdout), "" on failure.
  static std::string output(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      std::size_t count;
      while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
      ::pclose(pipe);
    }
    return text;
  }

  const std::string client;
  const std::string far;
  bool ok = false;

 private:
  void remove() {
    run("ip netns del " + client);
    run("ip netns del " + far);
    std::error_code ignored;
    std::filesystem::remove_all("/etc/netns/" + far, ignored);
  }
  int _home = -1;
  bool _mounted = false;
};

}  // namespace libcore_test
