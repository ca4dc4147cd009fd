#pragma once
// SingboxService: what the app asks of the proxy core. Every operation but the
// two feeds runs its native call on a background worker and gives the core's
// answer: success, or the core's error text unchanged. A core library that
// cannot be loaded raises LibcoreUnavailable instead.

#include "../model/singbox_outbound_group.h"
#include "../model/singbox_status.h"
#include "../../core/directories/app_directories.h"
#include "common/result/result.h"
#include "../../core/utils/state_holder.h"

#include <QList>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace quorvel {

using CoreResult = Result<void, QString>;
// One event of the status feed: a status, or the error text of a message that
// could not be read.
using StatusEvent = Result<SingboxStatus, QString>;

// The status feed: its value is the latest event, SingboxStopped at first.
class SingboxStatusFeed : public StateHolder<StatusEvent> {
 public:
  SingboxStatusFeed() : StateHolder<StatusEvent>(StatusEvent::success(SingboxStatus::stopped())) {}
  void publish(StatusEvent event) { setValue(std::move(event)); }
};

// What the core reports beside its status while it runs: an alert of a
// "Started" status (the connection is up with a limitation, such as
// "SystemProxy": the desktop's proxy settings could not be changed). Every
// report is a new value (its serial grows), also when the same alert repeats.
struct CoreNotice {
  int serial = 0;
  QString alert;
  QString message;
  bool operator==(const CoreNotice&) const = default;
};

class CoreNoticeFeed : public StateHolder<CoreNotice> {
 public:
  CoreNoticeFeed() : StateHolder<CoreNotice>(CoreNotice{}) {}
  void publish(QString alert, QString message) {
    setValue(CoreNotice{value().serial + 1, std::move(alert), std::move(message)});
  }
};

// A live subscription to the core's proxy-group reports. The core keeps one
// subscriber, so every listener shares one feed: it ends (and the core's
// command client stops) when the last shared_ptr to it is released.
class ActiveGroupsFeed : public QObject {
  Q_OBJECT
 public:
  // The receive port the core posts the reports to.
  virtual qint64 portNumber() const = 0;
  // The last report received, for a listener that joins a running feed.
  const std::optional<QList<SingboxOutboundGroup>>& latest() const { return latest_; }

 signals:
  void groups(const QList<quorvel::SingboxOutboundGroup>& groups);
  void failed(const QString& error);

 protected:
  std::optional<QList<SingboxOutboundGroup>> latest_;
};

class SingboxService {
 public:
  virtual ~SingboxService() = default;
  virtual void init() = 0;
  virtual QCoro::Task<CoreResult> setup(AppDirectories directories, bool debug) = 0;
  virtual QCoro::Task<CoreResult> validateConfigByPath(QString path, QString tempPath, bool debug) = 0;
  virtual QCoro::Task<CoreResult> changeOptions(QString optionsJson) = 0;
  virtual QCoro::Task<CoreResult> start(QString configPath, bool disableMemoryLimit) = 0;
  virtual QCoro::Task<CoreResult> stop() = 0;
  virtual QCoro::Task<CoreResult> restart(QString configPath, bool disableMemoryLimit) = 0;
  virtual QCoro::Task<CoreResult> urlTest(QString groupTag) = 0;
  virtual SingboxStatusFeed& watchStatus() = 0;
  // The shared group feed, started by the first listener. Throws the core's
  // error text (std::runtime_error) when it refuses.
  virtual std::shared_ptr<ActiveGroupsFeed> watchActiveGroups() = 0;
  CoreNoticeFeed& watchNotices() { return notices_; }

 protected:
  CoreNoticeFeed notices_;
};

}  // namespace quorvel
