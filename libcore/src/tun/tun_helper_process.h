#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace libcore {

// One running quorvel-tun-helper and the core's end of its socket. Started without a shell,
// with an empty environment, in a session of its own (a terminal's interrupt for the core's
// process group does not reach it); what it writes on stderr goes into the core's log.
class TunHelperProcess {
 public:
  // Throws std::runtime_error when the program cannot be started.
  explicit TunHelperProcess(const std::string& path);
  // Closes the socket (the helper removes what it set up and exits) and waits, bounded, for
  // the exit.
  ~TunHelperProcess();
  TunHelperProcess(const TunHelperProcess&) = delete;
  TunHelperProcess& operator=(const TunHelperProcess&) = delete;

  // Sends one request and waits at most `timeout` for its answer; a descriptor that comes
  // with the answer is stored in *fd (close-on-exec), or closed when fd is null. Throws
  // std::runtime_error when the helper does not answer.
  nlohmann::json call(const nlohmann::json& request, std::chrono::milliseconds timeout,
                      int* fd = nullptr);
  // Closes the core's end and waits at most `timeout` for the helper to exit; true when it
  // exited with status 0.
  bool finish(std::chrono::milliseconds timeout);

 private:
  void drainLog();

  pid_t _pid = -1;
  int _socket = -1;
  int _log = -1;
  bool _waited = false;
  bool _reaped = false;
  bool _exitedCleanly = false;
};

}  // namespace libcore
