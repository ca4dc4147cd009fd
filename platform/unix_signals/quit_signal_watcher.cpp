/*
 * Carries SIGTERM and SIGINT from a signal handler through a pipe to a reader thread, which asks
 * for a quit on the first byte and ends the process on the second. The pipe and the saved handlers
 * are process-wide because a handler receives no object, so one watcher at a time can own them.
 */
#include "quit_signal_watcher.h"

#include <QMetaObject>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvel {

#ifndef _WIN32
namespace {

int pipeFds[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGINT};
struct sigaction earlier[2];
bool installed[2] = {false, false};

// Bytes on the pipe: a signal, or the watcher's own end.
constexpr char kSignalled = 1;
constexpr char kEnd = 0;

// Restores errno because the interrupted code may be about to check its own.
void onSignal(int) {
  const int saved = errno;
  const char byte = kSignalled;
  [[maybe_unused]] auto n = ::write(pipeFds[1], &byte, 1);
  errno = saved;
}

}  // namespace
#endif

QuitSignalWatcher::QuitSignalWatcher(std::function<void()> onSecondSignal, QObject* parent)
    : QObject(parent), onSecondSignal_(std::move(onSecondSignal)) {
#ifndef _WIN32
  if (pipeFds[0] >= 0 || ::pipe2(pipeFds, O_CLOEXEC) != 0) return;  // one watcher per process
  // The handler never blocks; the reader does.
  ::fcntl(pipeFds[1], F_SETFL, ::fcntl(pipeFds[1], F_GETFL) | O_NONBLOCK);
  reader_ = std::thread([this] { watch(); });
  for (int i = 0; i < 2; ++i) {
    ::sigaction(kSignals[i], nullptr, &earlier[i]);
    // installed stays false here, so the destructor leaves the ignored signal alone too.
    if (earlier[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    installed[i] = ::sigaction(kSignals[i], &action, nullptr) == 0;
  }
#endif
}

QuitSignalWatcher::~QuitSignalWatcher() {
#ifndef _WIN32
  // Handlers go back before the pipe closes, or a late signal could write to a closed or reused
  // descriptor.
  for (int i = 0; i < 2; ++i) {
    if (installed[i]) ::sigaction(kSignals[i], &earlier[i], nullptr);
    installed[i] = false;
  }
  if (reader_.joinable()) {
    const char byte = kEnd;
    [[maybe_unused]] auto n = ::write(pipeFds[1], &byte, 1);
    reader_.join();
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    pipeFds[0] = pipeFds[1] = -1;
  }
#endif
}

void QuitSignalWatcher::watch() {
#ifndef _WIN32
  // Both signals share this count: SIGTERM followed by SIGINT makes 2.
  int received = 0;
  for (;;) {
    char byte = kEnd;
    const ssize_t n = ::read(pipeFds[0], &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kEnd) return;
    if (++received == 1) {
      QMetaObject::invokeMethod(this, [this] { emit quitRequested(); }, Qt::QueuedConnection);
    } else {
      if (onSecondSignal_) onSecondSignal_();
      // _Exit skips static destructors and atexit handlers, which could hang while the first quit
      // is still running.
      std::_Exit(130);
    }
  }
#endif
}

}  // namespace quorvel
