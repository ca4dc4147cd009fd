#pragma once
// FFISingboxService: SingboxService over the core library's C entry points.
// Native calls run one after another on one background worker, in the order
// they were made, and are awaited on the UI loop; the core's messages arrive through receive
// ports, in posting order, on the UI loop. Destroying the service never waits
// for a call in flight: it leaves a running worker behind (the OS reclaims
// its thread at exit).

#include "singbox_service.h"

#include <QThreadPool>

#include <chrono>
#include <functional>

namespace quorvel {

class ReceivePort;

class FFISingboxService : public SingboxService {
 public:
  FFISingboxService();
  ~FFISingboxService() override;

  // Creates the status port and feed; once per process, before setup.
  void init() override;
  QCoro::Task<CoreResult> setup(AppDirectories directories, bool debug) override;
  QCoro::Task<CoreResult> validateConfigByPath(QString path, QString tempPath, bool debug) override;
  QCoro::Task<CoreResult> changeOptions(QString optionsJson) override;
  QCoro::Task<CoreResult> start(QString configPath, bool disableMemoryLimit) override;
  QCoro::Task<CoreResult> stop() override;
  QCoro::Task<CoreResult> restart(QString configPath, bool disableMemoryLimit) override;
  QCoro::Task<CoreResult> urlTest(QString groupTag) override;
  SingboxStatusFeed& watchStatus() override { return statusFeed_; }
  std::shared_ptr<ActiveGroupsFeed> watchActiveGroups() override;

  // Stops the core without the event loop (at exit, when it can no longer
  // run): the native stop on a thread of its own, waited for at most
  // `limit`. Gives whether it returned in time; a stop that hangs is left
  // behind. Only for a core that was set up. Any thread.
  static bool stopBlocking(std::chrono::milliseconds limit);

  // The status port's number (0 before init).
  qint64 statusPort() const;

 private:
  QCoro::Task<CoreResult> onWorker(std::function<QString()> call);

  // Owned, but left running at destruction when a core call never returns:
  // joining it would hang the process's exit.
  QThreadPool* workers_;
  SingboxStatusFeed statusFeed_;
  ReceivePort* statusPort_ = nullptr;
  std::weak_ptr<ActiveGroupsFeed> groups_;  // shared by every listener while one holds it
};

}  // namespace quorvel
