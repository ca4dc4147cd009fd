#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "config/core_options.h"
#include "host_bridge.h"
#include "libcore.h"
#include "platform/system_proxy/system_proxy.h"

namespace libcore {

class ProxyEngine;

// Posts proxy-group reports to the subscribed port: the current report when
// a client subscribes, every changed report at once, and the current report
// again at least once a second while the subscription lasts (taken from the
// source, so that measurements in progress show up too).
class GroupReporter {
 public:
  using Source = std::function<std::optional<std::string>()>;

  GroupReporter(HostBridge& host, Source source);
  ~GroupReporter();

  void subscribe(std::int64_t port);
  void unsubscribe();
  // A new report; posted at once when it differs from the last one posted.
  void publish(const std::string& report);

 private:
  void tick();
  void postLocked();

  HostBridge& _host;
  Source _source;
  std::mutex _mutex;
  std::condition_variable _wake;
  std::optional<std::int64_t> _port;
  std::string _report = "[]";
  std::string _posted;
  std::uint64_t _generation = 0;  // counts publish() calls
  std::chrono::steady_clock::time_point _lastPost;
  bool _ending = false;
  std::thread _ticker;
};

// The core behind the C entry points. Every operation is thread-safe; the
// lifecycle operations (start, stop, restart) are serialised. Results are
// texts: empty on success, the error otherwise.
class CoreService {
 public:
  CoreService();
  ~CoreService();

  static CoreService& instance();

  void setupOnce(const LibcoreHostApi* api);
  std::string setup(const std::string& baseDir, const std::string& workingDir,
                    const std::string& tempDir, std::int64_t statusPort);
  std::string parse(const std::string& path, const std::string& tempPath);
  std::string changeOptions(const std::string& json);
  std::string start(const std::string& configPath);
  std::string stop();
  std::string restart(const std::string& configPath);
  std::string startCommandClient(int command, std::int64_t port);
  std::string stopCommandClient(int command);
  std::string urlTest(const std::string& groupTag);

 private:
  std::string startLocked(const std::string& configPath);
  void stopLocked();
  void postStatus(const char* status, const char* alert = nullptr,
                  const std::string* message = nullptr);

  // The current report of the running engine; empty while the lifecycle
  // lock is busy (a start or stop is under way).
  std::optional<std::string> currentReport();

  HostBridge _host;

  std::mutex _mutex;  // guards everything below
  bool _setupDone = false;
  std::filesystem::path _workingDir;
  std::filesystem::path _baseDir;  // assets shipped with the core (GeoIP files)
  std::int64_t _statusPort = 0;
  CoreOptions _options = CoreOptions::defaults();
  std::unique_ptr<ProxyEngine> _engine;
  // The desktop's proxy settings while a started core with "set-system-proxy" runs.
  std::unique_ptr<quorvel::sysproxy::ProxyGuard> _systemProxy;

  // Last: its ticker thread reads the members above.
  GroupReporter _groups{_host, [this] { return currentReport(); }};
};

}  // namespace libcore
