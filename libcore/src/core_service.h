#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core_options.h"
#include "host_bridge.h"
#include "libcore.h"

namespace libcore {

class ProxyEngine;

// Posts proxy-group reports to the subscribed port: the current report when
// a client subscribes, then every changed report.
class GroupReporter {
 public:
  explicit GroupReporter(HostBridge& host) : _host(host) {}

  void subscribe(std::int64_t port);
  void unsubscribe();
  void publish(const std::string& report);

 private:
  HostBridge& _host;
  std::mutex _mutex;
  std::optional<std::int64_t> _port;
  std::string _report = "[]";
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

  HostBridge _host;
  GroupReporter _groups{_host};

  std::mutex _mutex;  // guards everything below
  bool _setupDone = false;
  std::filesystem::path _workingDir;
  std::int64_t _statusPort = 0;
  CoreOptions _options = CoreOptions::defaults();
  std::unique_ptr<ProxyEngine> _engine;
};

}  // namespace libcore
