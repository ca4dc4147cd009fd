#include "quit_signal_watcher.h"

#include <QSocketNotifier>

#ifndef _WIN32
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quorvel {

#ifndef _WIN32
namespace {
int pipeFds[2] = {-1, -1};
volatile std::sig_atomic_t signalCount = 0;

void onSignal(int) {
  if (++signalCount > 1) _exit(130);
  char byte = 1;
  [[maybe_unused]] auto n = ::write(pipeFds[1], &byte, 1);
}
}  // namespace
#endif

QuitSignalWatcher::QuitSignalWatcher(QObject* parent) : QObject(parent) {
#ifndef _WIN32
  if (pipeFds[0] < 0 && ::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = new QSocketNotifier(pipeFds[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] {
    char buf[16];
    while (::read(pipeFds[0], buf, sizeof buf) > 0) {
    }
    emit quitRequested();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
#endif
}

QuitSignalWatcher::~QuitSignalWatcher() {
#ifndef _WIN32
  ::signal(SIGTERM, SIG_DFL);
  ::signal(SIGINT, SIG_DFL);
#endif
}

}  // namespace quorvel
