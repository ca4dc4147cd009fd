#pragma once

#include <memory>
#include <string>

namespace libcore {

class TunHelperProcess;

// The core's side of quorvel-tun-helper, the privileged program that creates the TUN device
// and its routing (Linux; the core itself never runs with privileges).
struct TunRequest {
  std::string name = "qvtun0";
  std::string address;  // IPv4 with prefix, e.g. "172.19.0.1/28"
  int mtu = 9000;
  bool autoRoute = true;
  bool strictRoute = false;
  int table = 2022;
};

// An open tunnel: the device descriptor (non-blocking, close-on-exec) and what the helper set
// up. The helper stays alive beside it: when the core goes away without closing, the helper
// sees its socket close and removes the routing itself.
class TunSession {
 public:
  TunSession(int fd, std::string name, std::string egress, int egressIndex,
             std::unique_ptr<TunHelperProcess> helper, std::string recordPath);
  // Closes the descriptor unless released, asks the helper to close, waits (at most ~2 s) for
  // it to exit and removes the record.
  ~TunSession();
  TunSession(const TunSession&) = delete;
  TunSession& operator=(const TunSession&) = delete;

  int fd() const { return _fd; }  // still owned by the session
  int releaseFd();                // ownership to the caller
  const std::string& name() const { return _name; }
  // The interface that carried the IPv4 default route before the tunnel ("" / 0 when there
  // was none): the core binds its own connections to the nodes to it (SO_BINDTODEVICE), so
  // they leave beside the tunnel instead of into it.
  const std::string& egress() const { return _egress; }
  int egressIndex() const { return _egressIndex; }

 private:
  int _fd;
  std::string _name;
  std::string _egress;
  int _egressIndex;
  std::unique_ptr<TunHelperProcess> _helper;
  std::string _recordPath;
};

// The helper beside the running core (in the directory of the module holding this code), ""
// when absent.
std::string tunHelperPath();

// Whether the helper exists and will run with CAP_NET_ADMIN for this process: it carries the
// file capability (and nothing here keeps it from taking effect), or the process is root.
bool tunHelperUsable(const std::string& helperPath, std::string* why = nullptr);

// Starts the helper, asks it for the tunnel and receives the device. Writes a record file at
// recordPath (the device name and the table) before asking, so that a crash of both the core
// and the helper leaves a trace for cleanUpTunRecord. Throws std::runtime_error with the
// reason (helper missing, not privileged, the helper's refusal).
std::unique_ptr<TunSession> openTun(const std::string& helperPath, const TunRequest& request,
                                    const std::string& recordPath);

// At start: when recordPath exists, has the helper remove what it names and removes the
// record. Logs what it did; never throws.
void cleanUpTunRecord(const std::string& helperPath, const std::string& recordPath);

}  // namespace libcore
