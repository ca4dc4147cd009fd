/*
 * Starts the tunnel helper as a child process and exchanges JSON messages with it over a socket
 * pair, with a pipe carrying its output into the log. The constructor wires up the descriptors and
 * spawns the child, call handles one request and its answer, and finish closes the socket, which
 * tells the helper to end, and then reaps it. Once finish has run, call throws. Nothing here
 * locks, so one object must not be used from two threads at once.
 */
#include "tun/tun_helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <vector>

#include "box_logger.h"

namespace libcore {

namespace {

using Clock = std::chrono::steady_clock;

std::string errorText(int error) { return std::strerror(error); }

// A descriptor above the ones the helper is given (0 to 3), so that placing one of them
// cannot overwrite another before it is placed.
int moveHigh(int fd) {
  // Returns the lowest free descriptor from 10 up. If descriptor 0 was free in this process,
  // socketpair could have returned it, and opening /dev/null on 0 in the child would then replace
  // the socket. The original is closed even on failure, so callers must not close it again.
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  int error = errno;
  ::close(fd);
  if (moved < 0) throw std::runtime_error("cannot start the tunnel helper: " + errorText(error));
  return moved;
}

// Clamped at zero because poll takes a negative timeout as waiting forever. Fractions are cut off,
// so 0.9 ms left counts as 0.
int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

// Spawn attributes and file actions, released on every path.
struct SpawnSetup {
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_t actions;
  SpawnSetup() {
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_init(&actions);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
};

}  // namespace

TunHelperProcess::TunHelperProcess(const std::string& path) {
  int pair[2];
  // SOCK_SEQPACKET keeps message boundaries, so one send is one request and one recvmsg is one
  // answer, with no length prefix needed.
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
    throw std::runtime_error("cannot start the tunnel helper: " + errorText(errno));
  }
  int log[2];
  if (::pipe2(log, O_CLOEXEC) != 0) {
    int error = errno;
    ::close(pair[0]);
    ::close(pair[1]);
    throw std::runtime_error("cannot start the tunnel helper: " + errorText(error));
  }
  _socket = pair[0];
  _log = log[0];
  int helperSocket = -1;
  int helperLog = -1;
  try {
    helperSocket = moveHigh(pair[1]);
    helperLog = moveHigh(log[1]);
  } catch (...) {
    if (helperSocket >= 0) ::close(helperSocket);
    ::close(_socket);
    ::close(_log);
    throw;
  }
  ::fcntl(_log, F_SETFL, O_NONBLOCK);

  SpawnSetup setup;
  // A signal mask and ignored signals survive exec, so the child starts with nothing blocked and
  // with default actions, whatever the host process has set.
  sigset_t signals;
  sigemptyset(&signals);
  posix_spawnattr_setsigmask(&setup.attributes, &signals);
  sigfillset(&signals);
  posix_spawnattr_setsigdefault(&setup.attributes, &signals);
  posix_spawnattr_setflags(&setup.attributes,
                           POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  // The actions run in this order in the child: stdin from /dev/null, stdout and stderr to the log
  // pipe, the socket on 3, then everything from 4 up closed, which includes host descriptors that
  // lack close-on-exec. dup2 clears close-on-exec on its target, so 1 to 3 survive the exec.
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, helperLog, 1);
  posix_spawn_file_actions_adddup2(&setup.actions, helperLog, 2);
  posix_spawn_file_actions_adddup2(&setup.actions, helperSocket, 3);
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 4);
  char* const arguments[] = {const_cast<char*>(path.c_str()), const_cast<char*>("--serve"),
                             nullptr};
  char* const environment[] = {nullptr};
  // posix_spawn returns the error number itself. The helper's ends are closed here right after, on
  // success too: while this process held them open, the socket would not report the end of the
  // stream when the helper exits.
  int error =
      ::posix_spawn(&_pid, path.c_str(), &setup.actions, &setup.attributes, arguments, environment);
  ::close(helperSocket);
  ::close(helperLog);
  // The destructor does not run when a constructor throws, so the remaining ends are closed by
  // hand.
  if (error != 0) {
    ::close(_socket);
    ::close(_log);
    throw std::runtime_error("cannot start the tunnel helper " + path + ": " + errorText(error));
  }
}

TunHelperProcess::~TunHelperProcess() {
  finish(std::chrono::seconds(2));
  if (_log >= 0) ::close(_log);
}

// Reads what is in the pipe now without waiting, as the descriptor is non-blocking, and logs it
// line by line. For "a\n\nb" it logs "a", skips the empty line and logs "b". A line that arrives
// in pieces across two calls becomes two log entries.
void TunHelperProcess::drainLog() {
  if (_log < 0) return;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t size = ::read(_log, buffer, sizeof buffer);
    if (size > 0) {
      text.append(buffer, static_cast<std::size_t>(size));
      continue;
    }
    if (size < 0 && errno == EINTR) continue;
    break;
  }
  std::string_view rest(text);
  while (!rest.empty()) {
    auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (!line.empty()) logInfo("tun helper: " + std::string(line));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
}

nlohmann::json TunHelperProcess::call(const nlohmann::json& request,
                                      std::chrono::milliseconds timeout, int* fd) {
  // Set before anything can throw, so the caller can test for a negative value on each path.
  if (fd != nullptr) *fd = -1;
  // finish closes the socket, so a call after it ends here.
  if (_socket < 0) throw std::runtime_error("the tunnel helper is no longer running");
  std::string text = request.dump();
  // MSG_NOSIGNAL turns a vanished helper into an error return; otherwise SIGPIPE could kill the
  // whole host process.
  if (::send(_socket, text.data(), text.size(), MSG_NOSIGNAL) < 0) {
    int error = errno;
    drainLog();
    throw std::runtime_error("cannot reach the tunnel helper: " + errorText(error));
  }
  // A fixed end point, so that repeated interruptions do not extend the wait. Answers are matched
  // to requests only by their order, so a helper whose call timed out should be dropped and not
  // asked again.
  auto deadline = Clock::now() + timeout;
  std::vector<char> buffer(65536);
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
  for (;;) {
    pollfd wait{_socket, POLLIN, 0};
    int ready = ::poll(&wait, 1, remainingMs(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      drainLog();
      throw std::runtime_error("the tunnel helper did not answer in time");
    }
    iovec part{buffer.data(), buffer.size()};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t size = ::recvmsg(_socket, &message, MSG_CMSG_CLOEXEC);
    if (size < 0 && errno == EINTR) continue;
    drainLog();
    if (size <= 0) throw std::runtime_error("the tunnel helper ended without answering");
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
      if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
      // The header length includes the aligned header itself. On 64-bit Linux a message with one
      // descriptor has length 20 and CMSG_LEN(0) is 16, so the count is 1.
      std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (std::size_t i = 0; i < count; ++i) {
        int received;
        std::memcpy(&received, CMSG_DATA(header) + i * sizeof(int), sizeof received);
        // The first descriptor goes to the caller; further ones are closed at once, since they are
        // already open in this process and would leak.
        if (fd != nullptr && *fd < 0) {
          *fd = received;
        } else {
          ::close(received);
        }
      }
    }
    auto answer = nlohmann::json::parse(buffer.data(), buffer.data() + size, nullptr, false);
    // Guarantees that "ok" is present and boolean, which is why callers read it without a check.
    // On failure a descriptor already received is closed, as the caller gets only an exception.
    if (answer.is_discarded() || !answer.is_object() || !answer.contains("ok") ||
        !answer["ok"].is_boolean()) {
      if (fd != nullptr && *fd >= 0) {
        ::close(*fd);
        *fd = -1;
      }
      throw std::runtime_error("the tunnel helper gave an answer that cannot be read");
    }
    return answer;
  }
}

bool TunHelperProcess::finish(std::chrono::milliseconds timeout) {
  if (_socket >= 0) {
    ::close(_socket);
    _socket = -1;
  }
  // Only the first call waits. Later ones, such as the destructor's after an explicit finish,
  // return the stored result at once.
  if (_waited || _pid <= 0) return _exitedCleanly;
  _waited = true;
  auto deadline = Clock::now() + timeout;
  // A pidfd becomes readable when the process exits, so the wait below ends promptly. Where the
  // kernel has no such call the result is negative, and the loop checks every 20 ms instead.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, _pid, 0));
  for (;;) {
    int status = 0;
    // Checked before the deadline, so a helper that has already exited is reaped even with a
    // timeout of zero. With ECHILD the exit status is unknown and the result is false.
    pid_t done = ::waitpid(_pid, &status, WNOHANG);
    if (done == _pid || (done < 0 && errno == ECHILD)) {
      // ECHILD: the host reaps its children itself (SIGCHLD ignored).
      _reaped = true;
      _exitedCleanly = done == _pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
      break;
    }
    if (done < 0 && errno == EINTR) continue;
    int left = remainingMs(deadline);
    if (left == 0) break;
    if (pidfd >= 0) {
      pollfd wait{pidfd, POLLIN, 0};
      ::poll(&wait, 1, left);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::min(left, 20)));
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  drainLog();
  if (!_reaped) {
    logWarn("the tunnel helper (pid " + std::to_string(_pid) +
            ") has not exited yet; it removes the tunnel when it does");
  }
  return _exitedCleanly;
}

}  // namespace libcore
