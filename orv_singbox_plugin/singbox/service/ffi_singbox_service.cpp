/*
 * Runs the core's calls off the UI loop and turns the texts it posts into feed events. An
 * operation wraps its library call in a closure; onWorker queues it, awaits the outcome and maps
 * it to success, failure or LibcoreUnavailable. Messages take another path: a port delivers text,
 * which is decoded and published as a status, a notice or a group list. init must come before
 * setup, which passes the status port's number to the core. The group subscription and
 * stopBlocking bypass the worker queue.
 */
#include "ffi_singbox_service.h"

#include "../../core/logger/logger.h"
#include "../../gen/singbox_native_library.h"
#include "libcore.h"
#include "platform/libcore_host/receive_port.h"

#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace quorvel {

namespace {

constexpr int groupsCommand = LIBCORE_COMMAND_GROUPS;

const Logger& log() {
  static const Logger logger(QStringLiteral("FFISingboxService"));
  return logger;
}

// What a worker hands back: the core's text, or why the call could not be made.
struct NativeOutcome {
  QString text;
  std::optional<std::string> unavailable;
};

// Ties the core's group subscription to an object's lifetime: start() opens it and the destructor
// ends it. Both call the library directly on the calling thread.
class ActiveGroupsClient : public ActiveGroupsFeed {
 public:
  ActiveGroupsClient()
      : port_(new ReceivePort(QStringLiteral("active groups"), this)),
        log_(QStringLiteral("FFISingboxService.[ActiveGroupsClient]")) {}

  qint64 portNumber() const override { return port_->number(); }

  // Subscribes the port; throws the core's text when it refuses.
  void start() {
    QString error = SingboxNativeLibrary::instance().startCommandClient(groupsCommand, port_->number());
    if (!error.isEmpty()) {
      log_.error(QStringLiteral("error starting: ") + error);
      port_->close();
      throw std::runtime_error(error.toStdString());
    }
    started_ = true;
    QObject::connect(port_, &ReceivePort::message, this, [this](const QString& text) { onMessage(text); });
  }

  ~ActiveGroupsClient() override {
    // A client whose start failed has no subscription to end.
    if (!started_) return;
    log_.debug(QStringLiteral("stopping"));
    port_->close();
    // The library call can throw LibcoreUnavailable, and an exception leaving a destructor would
    // end the process, so it is only logged.
    try {
      QString error = SingboxNativeLibrary::instance().stopCommandClient(groupsCommand);
      if (!error.isEmpty()) log_.error(QStringLiteral("failed stopping: ") + error);
    } catch (const std::exception& e) {
      log_.error(QStringLiteral("failed stopping: ") + QString::fromStdString(e.what()));
    }
  }

 private:
  void onMessage(const QString& text) {
    if (text.startsWith(QStringLiteral("error:"))) {
      log_.error(text);
      // Drops the six characters of "error:", so "error:timeout" is emitted as "timeout".
      emit failed(text.mid(6));
      return;
    }
    auto decoded = parseJsonText(text.toStdString());
    try {
      if (!decoded) throw std::runtime_error("group report is not JSON");
      // Assigned only after the whole report was read, so a bad report leaves the last good one
      // for listeners that join later.
      latest_ = SingboxOutboundGroup::listFromJson(*decoded);
      emit groups(*latest_);
    } catch (const std::exception& e) {
      emit failed(QString::fromStdString(e.what()));
    }
  }

  ReceivePort* port_;
  Logger log_;
  bool started_ = false;
};

}  // namespace

FFISingboxService::FFISingboxService() : workers_(new QThreadPool()) {
  // One worker: calls reach the core in the order they were made, so an
  // abort never runs beside a start.
  workers_->setMaxThreadCount(1);
}

FFISingboxService::~FFISingboxService() {
  // Quitting has already given the core its time (at most 2 s); a call that
  // still runs may never return, and the process must end regardless, so
  // nothing is waited for here.
  if (workers_->activeThreadCount() == 0) {
    // Deleting a QThreadPool waits for its threads, so this is done only when none is busy.
    delete workers_;
  } else {
    log().warning(QStringLiteral("a core call did not return; leaving it behind"));
  }
  // Also ends the connection made in init, whose handler uses this object's feeds, while those
  // feeds still exist.
  delete statusPort_;
}

void FFISingboxService::init() {
  log().debug(QStringLiteral("initializing"));
  // A repeated call keeps the existing port, whose number setup may already have given to the
  // core.
  if (statusPort_) return;
  statusPort_ = new ReceivePort(QStringLiteral("service status receiver"));
  QObject::connect(statusPort_, &ReceivePort::message, statusPort_, [this](const QString& text) {
    auto decoded = parseJsonText(text.toStdString());
    if (!decoded) {
      statusFeed_.publish(StatusEvent::failure(QStringLiteral("invalid status message: ") + text));
      return;
    }
    try {
      const SingboxStatus status = SingboxStatus::fromEvent(*decoded);
      statusFeed_.publish(StatusEvent::success(status));
      // A connection that is up with a limitation names it beside "Started".
      const Json* alert = status.kind() == SingboxStatus::Kind::started ? member(*decoded, "alert") : nullptr;
      // Published after the status, so "Started" is seen before its limitation. A missing or
      // non-text message becomes an empty string.
      if (alert && alert->is_string()) {
        const Json* message = member(*decoded, "message");
        notices_.publish(fromUtf8(alert->get_ref<const std::string&>()),
                         message && message->is_string() ? fromUtf8(message->get_ref<const std::string&>()) : QString());
      }
    } catch (const std::exception& e) {
      statusFeed_.publish(StatusEvent::failure(QString::fromStdString(e.what())));
    }
  });
}

// Uses a new thread because the single worker may be stuck in a call, and a stop queued behind it
// would not run.
bool FFISingboxService::stopBlocking(std::chrono::milliseconds limit) {
  struct Done {
    std::mutex mutex;
    std::condition_variable changed;
    bool returned = false;
  };
  // Shared with the detached thread, which may finish after this function has timed out and
  // returned.
  auto done = std::make_shared<Done>();
  std::thread([done] {
    try {
      // The core's text is dropped and an exception counts as returned: the result tells only
      // whether the call ended, not whether it succeeded.
      SingboxNativeLibrary::instance().stop();
    } catch (const std::exception&) {
    }
    std::lock_guard lock(done->mutex);
    done->returned = true;
    done->changed.notify_all();
  }).detach();
  std::unique_lock lock(done->mutex);
  // The predicate covers a stop that finished before this wait began, as well as spurious
  // wake-ups. At the limit it gives false.
  return done->changed.wait_for(lock, limit, [&done] { return done->returned; });
}

qint64 FFISingboxService::statusPort() const { return statusPort_ ? statusPort_->number() : 0; }

// The closure runs on the worker, and its result is judged after the await. An empty text from the
// core means success; other text becomes the failure unchanged.
QCoro::Task<CoreResult> FFISingboxService::onWorker(std::function<QString()> call) {
  auto job = [call = std::move(call)]() -> NativeOutcome {
    try {
      return {call(), std::nullopt};
    } catch (const std::exception& e) {
      // Carried back as text and thrown again below as LibcoreUnavailable, whatever std::exception
      // it was.
      return {QString(), std::string(e.what())};
    }
  };
  QFuture<NativeOutcome> running = QtConcurrent::run(workers_, std::move(job));
  NativeOutcome outcome = co_await running;
  if (outcome.unavailable) throw LibcoreUnavailable(*outcome.unavailable);
  if (outcome.text.isEmpty()) co_return CoreResult::success();
  co_return CoreResult::failure(outcome.text);
}

QCoro::Task<CoreResult> FFISingboxService::setup(AppDirectories directories, bool debug) {
  // Read here on the caller's side, not on the worker; it is 0 when init has not run.
  const qint64 port = statusPort();
  std::function<QString()> call = [directories, port] {
    auto& core = SingboxNativeLibrary::instance();
    // Both calls share one job, so no other queued call can run between them.
    core.setupOnce(libcoreHostApi());
    // The debug flag handed to the core is always off.
    return core.setup(directories.baseDir, directories.workingDir, directories.tempDir, port, false);
  };
  Q_UNUSED(debug);
  co_return co_await onWorker(std::move(call));
}

QCoro::Task<CoreResult> FFISingboxService::validateConfigByPath(QString path, QString tempPath, bool debug) {
  Q_UNUSED(debug);
  std::function<QString()> call = [path, tempPath] {
    return SingboxNativeLibrary::instance().parse(path, tempPath, false);
  };
  co_return co_await onWorker(std::move(call));
}

QCoro::Task<CoreResult> FFISingboxService::changeOptions(QString optionsJson) {
  // The closure holds its own copy of the text, as it runs later on another thread.
  std::function<QString()> call = [optionsJson] {
    return SingboxNativeLibrary::instance().changeConfigOptions(optionsJson);
  };
  co_return co_await onWorker(std::move(call));
}

QCoro::Task<CoreResult> FFISingboxService::start(QString configPath, bool disableMemoryLimit) {
  // Logs whether the limit applies, the inverse of the flag: disableMemoryLimit true prints
  // [false].
  log().debug(QStringLiteral("starting, memory limit: [") +
              (disableMemoryLimit ? QStringLiteral("false") : QStringLiteral("true")) + QLatin1Char(']'));
  std::function<QString()> call = [configPath, disableMemoryLimit] {
    return SingboxNativeLibrary::instance().start(configPath, disableMemoryLimit);
  };
  co_return co_await onWorker(std::move(call));
}

QCoro::Task<CoreResult> FFISingboxService::stop() {
  std::function<QString()> call = [] { return SingboxNativeLibrary::instance().stop(); };
  co_return co_await onWorker(std::move(call));
}

QCoro::Task<CoreResult> FFISingboxService::restart(QString configPath, bool disableMemoryLimit) {
  log().debug(QStringLiteral("restarting, memory limit: [") +
              (disableMemoryLimit ? QStringLiteral("false") : QStringLiteral("true")) + QLatin1Char(']'));
  std::function<QString()> call = [configPath, disableMemoryLimit] {
    return SingboxNativeLibrary::instance().restart(configPath, disableMemoryLimit);
  };
  co_return co_await onWorker(std::move(call));
}

QCoro::Task<CoreResult> FFISingboxService::urlTest(QString groupTag) {
  std::function<QString()> call = [groupTag] { return SingboxNativeLibrary::instance().urlTest(groupTag); };
  co_return co_await onWorker(std::move(call));
}

std::shared_ptr<ActiveGroupsFeed> FFISingboxService::watchActiveGroups() {
  // groups_ is weak, so it does not keep the subscription alive; once the last listener lets go,
  // lock() gives null and a new client is made.
  if (std::shared_ptr<ActiveGroupsFeed> running = groups_.lock()) return running;
  auto client = std::make_shared<ActiveGroupsClient>();
  // Started before it is stored: if this throws, groups_ is unchanged and the next call tries
  // again.
  client->start();
  groups_ = client;
  return client;
}

}  // namespace quorvel
