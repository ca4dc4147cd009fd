/*
 * Runs the proxy engine's lifecycle for the C entry points and reports status and proxy groups to
 * host ports. CoreService validates the configuration, starts the engine, then points the desktop
 * proxy at it; stopping goes the other way round. Its mutex guards the engine and options, and the
 * *Locked methods and postStatus() expect it to be held. GroupReporter has its own mutex and a
 * ticker thread, fed by publish() from the engine and by currentReport() about once a second.
 * Where both locks are needed, the service lock is taken first.
 */
#include "core_service.h"

#include "box_logger.h"
#include "config/config_validator.h"
#include "proxy_engine.h"

namespace libcore {

namespace {

constexpr auto kReportInterval = std::chrono::seconds(1);
// Where the desktop proxy settings from before a start are kept until its stop.
constexpr const char* kSystemProxyRecord = "system-proxy.json";
// The alert of a "Started" status when the desktop's proxy settings could not
// be pointed at the mixed inbound.
constexpr const char* kSystemProxyAlert = "SystemProxy";

}  // namespace

GroupReporter::GroupReporter(HostBridge& host, Source source)
    : _host(host), _source(std::move(source)) {}

// The flag is set under the mutex so the ticker cannot miss it between its test and its wait.
// Joining keeps the thread from outliving the members it uses.
GroupReporter::~GroupReporter() {
  {
    std::lock_guard lock(_mutex);
    _ending = true;
  }
  _wake.notify_all();
  if (_ticker.joinable()) _ticker.join();
}

// A new port replaces the former one. If the host does not know the port, this is logged but the
// subscription stands and the ticker keeps posting.
void GroupReporter::subscribe(std::int64_t port) {
  std::lock_guard lock(_mutex);
  _port = port;
  if (!_host.post(port, _report)) logWarn("command client: port " + std::to_string(port) + " is unknown");
  _posted = _report;
  _lastPost = std::chrono::steady_clock::now();
  // Started on first use, so that loading the library starts no thread.
  if (!_ticker.joinable()) _ticker = std::thread([this] { tick(); });
  _wake.notify_all();
}

// The ticker thread is kept; without a port it sleeps until the next subscription or the end.
void GroupReporter::unsubscribe() {
  std::lock_guard lock(_mutex);
  _port.reset();
  _wake.notify_all();
}

void GroupReporter::publish(const std::string& report) {
  std::lock_guard lock(_mutex);
  _report = report;
  // Counted even when the text is unchanged or nobody is subscribed, because tick() uses the
  // number to see that its own report is out of date.
  ++_generation;
  if (_port && _report != _posted) postLocked();
}

// The caller holds _mutex and has made sure that _port is set.
void GroupReporter::postLocked() {
  _host.post(*_port, _report);
  _posted = _report;
  _lastPost = std::chrono::steady_clock::now();
}

void GroupReporter::tick() {
  std::unique_lock lock(_mutex);
  while (!_ending) {
    if (!_port) {
      _wake.wait(lock);
      continue;
    }
    const auto due = _lastPost + kReportInterval;
    // The due time is worked out afresh on each pass. If a post at 0 s is followed by a published
    // one at 0.4 s, the thread wakes at 1.0 s, finds 1.4 s due and waits on.
    if (std::chrono::steady_clock::now() < due) {
      _wake.wait_until(lock, due);
      continue;
    }
    const std::int64_t port = *_port;
    const std::uint64_t generation = _generation;
    // The source takes the lifecycle lock: never call it holding ours.
    lock.unlock();
    std::optional<std::string> fresh = _source ? _source() : std::nullopt;
    lock.lock();
    // The subscription may have ended or moved while the lock was released; the loop then starts
    // over instead of posting to the wrong port.
    if (_ending || _port != port) continue;
    // A report published meanwhile (a stop, say) is newer than ours.
    if (fresh && generation == _generation) _report = std::move(*fresh);
    // Posts even when nothing changed. If the source had no answer, the last known report is
    // repeated.
    postLocked();
  }
}

CoreService::CoreService() = default;

CoreService::~CoreService() {
  std::lock_guard lock(_mutex);
  // The engine's report callback uses _groups, so the engine goes here, while that member still
  // exists.
  _engine.reset();
}

CoreService& CoreService::instance() {
  // Never destroyed: entry points may still be called while the process exits.
  static CoreService* service = new CoreService();
  return *service;
}

void CoreService::setupOnce(const LibcoreHostApi* api) { _host.install(api); }

std::string CoreService::setup(const std::string& baseDir, const std::string& workingDir,
                               const std::string& tempDir, std::int64_t statusPort) {
  (void)tempDir;
  if (workingDir.empty()) return "setup: the working directory is empty";
  std::error_code error;
  std::filesystem::create_directories(workingDir, error);
  if (error) return "setup: cannot create " + workingDir + ": " + error.message();
  std::lock_guard lock(_mutex);
  _workingDir = workingDir;
  _baseDir = baseDir;
  _statusPort = statusPort;
  _setupDone = true;
  BoxLogger::instance().openFile(_workingDir / "box.log");
  // Options accepted before setup get their log level applied here.
  BoxLogger::instance().setLevel(_options.logLevel);
  logInfo("setup: base " + baseDir + ", working directory " + workingDir);
  return {};
}

// The first path is the output and tempPath the input, matching the target and source order of
// parseConfigFile().
std::string CoreService::parse(const std::string& path, const std::string& tempPath) {
  std::string result = parseConfigFile(path, tempPath);
  if (!result.empty()) logWarn("parse " + tempPath + ": " + result);
  return result;
}

std::string CoreService::changeOptions(const std::string& json) {
  try {
    // Parsing ends before the lock is taken and _options replaced, so a refused record leaves the
    // former options in force.
    CoreOptions options = CoreOptions::fromJsonText(json);
    std::lock_guard lock(_mutex);
    _options = std::move(options);
    BoxLogger::instance().setLevel(_options.logLevel);
    if (_engine) logInfo("options changed; they apply at the next start");
    return {};
  } catch (const std::exception& error) {
    logWarn(std::string("changeConfigOptions: ") + error.what());
    return error.what();
  }
}

// Absent parts are sent as null, so the three keys are there in any event:
// {"status":"Stopping","alert":null,"message":null}.
void CoreService::postStatus(const char* status, const char* alert, const std::string* message) {
  Json event = {{"status", status},
                {"alert", alert ? Json(alert) : Json(nullptr)},
                {"message", message ? Json(*message) : Json(nullptr)}};
  if (!_host.post(_statusPort, event.dump())) {
    logDebug(std::string("status ") + status + " not delivered: no host or unknown port");
  }
}

std::string CoreService::start(const std::string& configPath) {
  std::lock_guard lock(_mutex);
  return startLocked(configPath);
}

std::string CoreService::startLocked(const std::string& configPath) {
  // These two refusals come before "Starting" is posted, so a second start does not disturb the
  // status of a running service.
  if (!_setupDone) return "start: setup has not been called";
  if (_engine) return "start: the service is already running";

  postStatus("Starting");
  logInfo("start: " + configPath);
  // Logs, posts "Stopped" with the reason and hands the same text back for the caller to return.
  auto fail = [this](const char* alert, const std::string& message) {
    logError("start failed: " + message);
    postStatus("Stopped", alert, &message);
    return message;
  };

  std::filesystem::path path(configPath);
  // An empty path is relative too and would become the working directory, which is why configPath
  // itself is tested below. "a.json" under /data becomes /data/a.json.
  if (path.is_relative()) path = _workingDir / path;
  Json document;
  try {
    if (configPath.empty()) throw std::runtime_error("no configuration file given");
    document = ConfigValidator::validateText(readTextFile(path.string()));
  } catch (const std::exception& error) {
    return fail("EmptyConfiguration", error.what());
  }

  auto engine = std::make_unique<ProxyEngine>(
      std::move(document), _options,
      [this](const std::string& report) { _groups.publish(report); }, GeoIpFiles::in(_baseDir));
  try {
    engine->start();
  } catch (const StartFailure& failure) {
    // The engine is destroyed before "Stopped" goes out, so the host does not hear of the stop
    // while parts of it still run. A StartFailure names its own alert; other exceptions share
    // "StartService".
    engine.reset();
    return fail(failure.alert().c_str(), failure.what());
  } catch (const std::exception& error) {
    engine.reset();
    return fail("StartService", error.what());
  }
  // Stored after a successful start, so a non-null _engine can serve as the test for "running".
  _engine = std::move(engine);
  bool proxied = true;
  if (_options.setSystemProxy) {
    try {
      _systemProxy = std::make_unique<quorvel::sysproxy::ProxyGuard>(
          _workingDir / kSystemProxyRecord,
          [](bool warning, const std::string& text) { warning ? logWarn(text) : logInfo(text); },
          quorvel::sysproxy::detectDesktopProxy());
      // A false result leaves the core running and is passed on as an alert, whereas an exception
      // undoes the start.
      proxied = _systemProxy->start(_engine->mixedPort());
    } catch (const std::exception& error) {
      // The engine stops too: its port is freed and the next start is not
      // refused as "already running".
      try {
        if (_systemProxy) _systemProxy->stop();
      } catch (const std::exception& again) {
        logWarn(std::string("system proxy: ") + again.what());
      }
      _systemProxy.reset();
      _engine.reset();
      return fail("StartService", std::string("system proxy: ") + error.what());
    }
  }
  logInfo("started");
  if (proxied) {
    postStatus("Started");
  } else {
    // Still a local proxy on the mixed port; the client tells the user once.
    const std::string message = "the system proxy settings could not be changed; applications can use 127.0.0.1:" +
                                std::to_string(_engine->mixedPort());
    postStatus("Started", kSystemProxyAlert, &message);
  }
  _groups.publish(_engine->groupReport());
  return {};
}

std::string CoreService::stop() {
  std::lock_guard lock(_mutex);
  if (!_engine) {
    // Nothing runs; confirm the stopped state so the app's view agrees.
    postStatus("Stopped");
    return {};
  }
  stopLocked();
  return {};
}

void CoreService::stopLocked() {
  postStatus("Stopping");
  logInfo("stopping");
  if (_systemProxy) {
    try {
      // The desktop settings are put back while the engine still listens, so applications are not
      // left pointing at a closed port. A failure here is logged and does not prevent the stop.
      _systemProxy->stop();
    } catch (const std::exception& error) {
      logWarn(std::string("system proxy: ") + error.what());
    }
    _systemProxy.reset();
  }
  _engine.reset();
  // Besides clearing the groups, this raises the generation. A ticker that noted 7 before the stop
  // finds 8 afterwards and drops the report it fetched.
  _groups.publish("[]");
  logInfo("stopped");
  postStatus("Stopped");
}

// One lock spans both halves, so no other start can slip in between. Calling stop() and start()
// instead would lock the mutex twice.
std::string CoreService::restart(const std::string& configPath) {
  std::lock_guard lock(_mutex);
  if (!_setupDone) return "restart: setup has not been called";
  if (_engine) stopLocked();
  return startLocked(configPath);
}

std::optional<std::string> CoreService::currentReport() {
  // Waiting here would hold up the ticker for as long as a start or stop takes; without a value it
  // repeats its last report.
  std::unique_lock lock(_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return _engine ? _engine->groupReport() : std::string("[]");
}

std::string CoreService::startCommandClient(int command, std::int64_t port) {
  if (command != LIBCORE_COMMAND_GROUPS) {
    return "unsupported command " + std::to_string(command);
  }
  if (!_host.installed()) return "command client: no host API (setupOnce was not called)";
  _groups.subscribe(port);
  return {};
}

std::string CoreService::stopCommandClient(int command) {
  if (command != LIBCORE_COMMAND_GROUPS) {
    return "unsupported command " + std::to_string(command);
  }
  _groups.unsubscribe();
  return {};
}

std::string CoreService::urlTest(const std::string& groupTag) {
  std::lock_guard lock(_mutex);
  if (!_engine) return "url test: the service is not running";
  if (!_engine->urlTest(groupTag)) return "url test: no group tagged \"" + groupTag + "\"";
  return {};
}

}  // namespace libcore
