#pragma once
// QuitSignalWatcher: turns SIGTERM and SIGINT into the quitRequested() signal
// on the UI loop (self-pipe; the handler itself only writes one byte). A
// second signal while quitting ends the process at once.

#include <QObject>

class QSocketNotifier;

namespace quorvel {

class QuitSignalWatcher : public QObject {
  Q_OBJECT
 public:
  explicit QuitSignalWatcher(QObject* parent = nullptr);
  ~QuitSignalWatcher() override;

 signals:
  void quitRequested();

 private:
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace quorvel
