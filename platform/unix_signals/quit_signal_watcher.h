#pragma once
// QuitSignalWatcher: turns SIGTERM and SIGINT into the quitRequested() signal
// on the UI loop. The handler only writes one byte to a pipe; a thread of the
// watcher reads it, so that a second signal is served without the event loop:
// while the first one's quit path runs (or hangs), the second runs
// `onSecondSignal` on that thread (it must bound its own wait) and ends the
// process with status 130.
//
// A signal that was ignored when the process started (a shell runs a
// background command with SIGINT ignored) stays ignored.

#include <QObject>

#include <functional>
#include <thread>

namespace quorvel {

class QuitSignalWatcher : public QObject {
  Q_OBJECT
 public:
  explicit QuitSignalWatcher(std::function<void()> onSecondSignal = {}, QObject* parent = nullptr);
  ~QuitSignalWatcher() override;

 signals:
  void quitRequested();

 private:
  void watch();

  std::function<void()> onSecondSignal_;
  std::thread reader_;
};

}  // namespace quorvel
