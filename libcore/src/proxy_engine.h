#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "asio/io_context.hpp"
#include "config/core_options.h"
#include "groups/delay_store.h"
#include "config/json_checker.h"
#include "route/region_matcher.h"

namespace libcore {

class MixedInbound;
class TunInbound;
struct TunSettings;
class OutboundSet;
class Router;
struct InboundContext;

// Why a start failed: the alert of the Stopped event and its detail.
class StartFailure : public std::runtime_error {
 public:
  StartFailure(std::string alert, const std::string& message)
      : std::runtime_error(message), _alert(std::move(alert)) {}
  const std::string& alert() const { return _alert; }

 private:
  std::string _alert;
};

// One running configuration: its outbounds, router, the mixed inbound and
// the threads that serve them. Destroying the engine closes the listener and
// every live connection.
class ProxyEngine {
 public:
  // Called from the engine's threads whenever the group report changes.
  using GroupsChanged = std::function<void(const std::string& report)>;

  ProxyEngine(Json document, CoreOptions options, GroupsChanged groupsChanged, GeoIpFiles geo = {});
  ~ProxyEngine();

  // Builds the outbounds and binds the listener; with "enable-tun", sets up
  // the tunnel of the document's "tun" inbound too. Throws StartFailure.
  void start();
  // Where the tunnel's record lives (the working directory).
  void setWorkingDirectory(std::string directory) { _workingDirectory = std::move(directory); }
  // The port the mixed inbound listens on.
  std::uint16_t mixedPort() const;

  std::string groupReport() const;
  // Starts measuring every member of the group; false when no group has
  // that tag.
  bool urlTest(const std::string& groupTag);

 private:
  void runUrlTest(const std::string& groupTag, std::vector<class Outbound*> targets);
  void stopThreads();

  Json _document;
  CoreOptions _options;
  GroupsChanged _groupsChanged;
  GeoIpFiles _geo;
  DelayStore _delays;
  // A report is built while no test result is being applied, so it never
  // shows a group's new choice beside its members' old delays.
  mutable std::mutex _reportMutex;
  std::unique_ptr<OutboundSet> _outbounds;
  std::unique_ptr<Router> _router;
  std::shared_ptr<InboundContext> _context;
  std::unique_ptr<asio::io_context> _io;
  std::unique_ptr<MixedInbound> _inbound;
  std::string _workingDirectory;
  std::shared_ptr<InboundContext> _tunContext;
  std::unique_ptr<TunInbound> _tun;
  std::shared_ptr<void> _tunKeep;
  void startTun(const Json& inbound);
  std::vector<std::thread> _threads;
};

}  // namespace libcore
