/*
 * Runs a proxy core from one JSON document: start() builds outbounds and a router from it, opens a
 * local listener and, when enabled, a tunnel, then serves them on one thread that runs _io. Delay
 * tests run on the same loop; their results go to _delays, update the url-test groups and are
 * reported through _groupsChanged. _reportMutex keeps a report from being built while a result is
 * being applied. Teardown stops and joins the thread before it destroys what the handlers use.
 */
#include "proxy_engine.h"

#include <algorithm>
#include <atomic>
#include <set>

#include "asio/co_spawn.hpp"
#include "asio/detached.hpp"
#include "asio/executor_work_guard.hpp"
#include "asio/post.hpp"
#include "asio/steady_timer.hpp"
#include "asio/strand.hpp"
#include "asio/this_coro.hpp"
#include "asio/use_awaitable.hpp"
#include "box_logger.h"
#include "groups/group_report.h"
#include "inbound/mixed_inbound.h"
#include "io/egress.h"
#include "tun/ip_packet.h"
#include "tun/tun_device.h"
#include "tun/tun_inbound.h"
#include "outbound/outbound_set.h"
#include "route/router.h"
#include "outbound/url_test_outbound.h"
#include "groups/url_tester.h"

namespace libcore {
namespace {

constexpr std::chrono::milliseconds kUrlTestTimeout{5000};

std::string inboundName(const Json& inbound) {
  return inbound.value("type", std::string()) + "[" + inbound.value("tag", std::string()) + "]";
}

// The leaves behind a group's members, each once.
void collectLeaves(Outbound* outbound, std::vector<Outbound*>& leaves, std::set<Outbound*>& seen,
                   int depth = 0) {
  // seen stops cycles and repeats: with the groups A = {x, B} and B = {x, y}, A yields x and y
  // once each. The depth limit bounds the recursion.
  if (!outbound || depth > 16 || !seen.insert(outbound).second) return;
  if (!outbound->isGroup()) {
    leaves.push_back(outbound);
    return;
  }
  for (Outbound* member : outbound->members()) collectLeaves(member, leaves, seen, depth + 1);
}

}  // namespace

ProxyEngine::ProxyEngine(Json document, CoreOptions options, GroupsChanged groupsChanged, GeoIpFiles geo)
    : _document(std::move(document)),
      _options(std::move(options)),
      _groupsChanged(std::move(groupsChanged)),
      _geo(std::move(geo)) {}

ProxyEngine::~ProxyEngine() {
  // Once the thread has been joined no handler runs, so the members below can be destroyed without
  // racing with one.
  stopThreads();
  // The listener first, then the io_context (which destroys every pending
  // connection with its sockets), then what those connections pointed to.
  // The tunnel leaves the loop before it goes and ends after it: its
  // connections close their lwIP side as they are destroyed.
  _inbound.reset();
  if (_tun) _tun->stop();
  _io.reset();
  _tun.reset();
  // Set only after startTun() has got a device, so an engine without a tunnel leaves the egress
  // setting alone.
  if (_tunKeep) setEgressInterface("", 0);
  _tunKeep.reset();
  _router.reset();
  _outbounds.reset();
}

void ProxyEngine::startTun(const Json& inbound) {
  TunSettings settings;
  try {
    settings = TunSettings::fromInbound(inbound);
  } catch (const std::exception& error) {
    throw StartFailure("StartService", error.what());
  }
  if (const auto dns = parseIpv4(_options.directDnsAddress)) settings.dnsServer = *dns;
  const std::string record =
      (_workingDirectory.empty() ? std::string(".") : _workingDirectory) + "/tun.record";
  OpenedTun opened;
  try {
    cleanUpTunAfterCrash(record);
    opened = openTunDevice(_io->get_executor(), settings, record);
  } catch (const std::exception& error) {
    throw StartFailure("StartService", "inbound tun[" + settings.tag + "]: " + error.what());
  }
  // The destructor takes a non-null _tunKeep as the sign that the egress interface was set, so a
  // device that comes without a keep object gets a dummy one.
  _tunKeep = opened.keep ? opened.keep : std::make_shared<int>(0);
  setEgressInterface(opened.egress, opened.egressIndex);
  _tunContext = std::make_shared<InboundContext>();
  _tunContext->tag = settings.tag;
  _tunContext->type = "tun";
  _tunContext->router = _router.get();
  const std::string description = ipv4Text(settings.address) + "/" + std::to_string(settings.prefix) +
                                  ", mtu " + std::to_string(settings.mtu) +
                                  (settings.autoRoute ? ", default route" : "") +
                                  (settings.strictRoute ? " (strict)" : "") +
                                  (opened.egress.empty() ? "" : ", own traffic by " + opened.egress);
  _tun = std::make_unique<TunInbound>(*_io, _tunContext, std::move(opened.device), std::move(settings));
  try {
    _tun->start();
  } catch (const std::exception& error) {
    throw StartFailure("StartService", std::string("inbound tun: ") + error.what());
  }
  logInfo("inbound tun[" + _tunContext->tag + "]: serving " + description);
}

// stop() makes run() return without finishing the pending work, and the join waits for the handler
// in progress. Before start() this does nothing.
void ProxyEngine::stopThreads() {
  if (_io) _io->stop();
  for (auto& thread : _threads) {
    if (thread.joinable()) thread.join();
  }
  _threads.clear();
}

// The order matters: the router needs the outbounds, the listener's context needs the router, and
// the thread starts last. Until then nothing runs on _io, so the work queued here waits until the
// whole setup has succeeded.
void ProxyEngine::start() {
  // The tunnel as a system service is the Windows service's, which this
  // core is not.
  if (_options.enableTunService) {
    throw StartFailure("StartService", "tun mode as a service is not supported on this platform");
  }

  try {
    _outbounds = std::make_unique<OutboundSet>(_document, _delays);
    _router = std::make_unique<Router>(_document, _options, *_outbounds, _geo);
  } catch (const std::exception& error) {
    throw StartFailure("CreateService", std::string("create outbounds: ") + error.what());
  }
  for (const auto& note : _router->inertRules()) logWarn("router: " + note + "; rule never matches");
  if (_router->regionUnavailable()) {
    logWarn("router: no GeoIP country database (" + _geo.v4 +
            "); region \"" + _options.region + "\" is not applied, everything goes through the proxy");
  } else if (_options.region != "other") {
    logInfo("router: destinations in region \"" + _options.region + "\" go direct");
  }
  if (_options.blockAds) logInfo("router: ad-block rules need geo assets, which this core does not load");

  std::string mixedTag = "mixed-in";
  const Json* tunInbound = nullptr;
  std::vector<std::pair<std::string, std::string>> users;
  if (auto inbounds = _document.find("inbounds"); inbounds != _document.end()) {
    for (const auto& inbound : *inbounds) {
      const std::string type = inbound.value("type", "");
      if (type == "tun") {
        if (_options.enableTun) {
          tunInbound = &inbound;
        } else {
          logInfo("inbound " + inboundName(inbound) +
                  ": not served (the service mode does not ask for TUN)");
        }
      } else if (type == "mixed") {
        // With several mixed inbounds the last tag given wins, while the users of all of them are
        // collected into one list.
        mixedTag = inbound.value("tag", mixedTag);
        if (auto list = inbound.find("users"); list != inbound.end() && list->is_array()) {
          for (const auto& user : *list) {
            users.emplace_back(user.value("username", ""), user.value("password", ""));
          }
        }
      } else {
        logInfo("inbound " + inboundName(inbound) + ": not served by this core");
      }
    }
  }

  _context = std::make_shared<InboundContext>();
  _context->tag = mixedTag;
  _context->router = _router.get();
  _context->users = std::move(users);

  _io = std::make_unique<asio::io_context>(1);  // run by one thread (below)
  _inbound = std::make_unique<MixedInbound>(*_io, _context);
  // One listener is opened whatever the document lists: its port comes from the options, and
  // without a mixed inbound it keeps the tag mixed-in.
  const auto address = asio::ip::make_address(_options.allowConnectionFromLan ? "0.0.0.0"
                                                                              : "127.0.0.1");
  const asio::ip::tcp::endpoint endpoint(address, _options.mixedPort);
  try {
    _inbound->listen(endpoint);
  } catch (const std::system_error& error) {
    // The inbound was built on *_io and must go before it. With both null, mixedPort() gives 0 and
    // urlTest() gives false.
    _inbound.reset();
    _io.reset();
    throw StartFailure("StartService", "inbound mixed[" + mixedTag + "]: listen " +
                                           address.to_string() + ":" +
                                           std::to_string(_options.mixedPort) + ": " +
                                           error.code().message());
  }
  _inbound->start();
  logInfo("inbound mixed[" + mixedTag + "]: listening on " + address.to_string() + ":" +
          std::to_string(mixedPort()));
  if (_options.enableTun) {
    if (!tunInbound) throw StartFailure("StartService", "tun mode: the configuration has no tun inbound");
    startTun(*tunInbound);
  }

  // Latency tests of the url-test groups: one right after the start (else the
  // first measurement would wait a whole interval), then every interval. An
  // interval of 0 turns the automatic tests off; urlTest() still runs them.
  if (_options.urlTestIntervalSeconds > 0 && !_outbounds->urlTestGroups().empty()) {
    const auto interval = std::chrono::seconds(_options.urlTestIntervalSeconds);
    asio::co_spawn(
        asio::make_strand(*_io),
        [this, interval]() -> asio::awaitable<void> {
          asio::steady_timer timer(co_await asio::this_coro::executor);
          for (;;) {
            // urlTest() only queues the tests and returns, so the interval runs from the start of
            // a round, not from its end.
            for (UrlTestOutbound* group : _outbounds->urlTestGroups()) urlTest(group->tag());
            timer.expires_after(interval);
            co_await timer.async_wait(asio::use_awaitable);
          }
        },
        asio::detached);
  }

  // One thread serves every connection: relaying is bound by the sockets, and
  // a connection whose steps hop between threads pays a wake-up for each hop
  // (measured: more time per short connection with two threads than one).
  const unsigned threads = 1;
  // The guard keeps run() from returning while the loop is idle, so it returns only when
  // stopThreads() stops the loop.
  auto guard = std::make_shared<asio::executor_work_guard<asio::io_context::executor_type>>(
      _io->get_executor());
  for (unsigned i = 0; i < threads; ++i) {
    _threads.emplace_back([this, guard] {
      for (;;) {
        try {
          // An exception from a handler leaves run(), which may be called again without a restart,
          // so one failed handler does not end the service for the other connections.
          _io->run();
          return;
        } catch (const std::exception& error) {
          logError(std::string("engine: unexpected error: ") + error.what());
        }
      }
    });
  }
}

std::uint16_t ProxyEngine::mixedPort() const {
  // Read from the listener rather than the options, so a configured port of 0 gives the port the
  // system picked.
  return _inbound ? _inbound->localEndpoint().port() : 0;
}

std::string ProxyEngine::groupReport() const {
  if (!_outbounds) return "[]";
  std::lock_guard lock(_reportMutex);
  return buildGroupReport(*_outbounds, _delays).dump();
}

// Returns as soon as the tests are queued, so true says nothing about their results. Nested groups
// are flattened into their leaves first.
bool ProxyEngine::urlTest(const std::string& groupTag) {
  if (!_outbounds || !_io) return false;
  Outbound* group = _outbounds->find(groupTag);
  if (!group || !group->isGroup()) return false;
  std::vector<Outbound*> leaves;
  std::set<Outbound*> seen;
  collectLeaves(group, leaves, seen);
  runUrlTest(groupTag, std::move(leaves));
  return true;
}

// Tests each target in its own coroutine and lets the last one to end update the groups. An
// unusable test URL is thrown inside the coroutines, so it marks the targets as failed and the
// round still finishes.
void ProxyEngine::runUrlTest(const std::string& groupTag, std::vector<Outbound*> targets) {
  const auto url = HttpUrl::parse(_options.connectionTestUrl);
  struct Progress {
    std::atomic<std::size_t> remaining;
  };
  auto progress = std::make_shared<Progress>();
  progress->remaining = targets.size();
  logInfo("urltest[" + groupTag + "]: testing " + std::to_string(targets.size()) +
          " outbound(s) against " + _options.connectionTestUrl);

  auto finish = [this, progress, groupTag] {
    // With three targets the counter goes 2, 1, 0, and only the call that reaches 0 goes on, so
    // the groups are updated after all delays of the round are recorded.
    if (--progress->remaining != 0) return;
    {
      std::lock_guard lock(_reportMutex);
      for (UrlTestOutbound* group : _outbounds->urlTestGroups()) group->update();
    }
    logInfo("urltest[" + groupTag + "]: done");
    // Must stay outside the locked block, because groupReport() locks _reportMutex itself and a
    // std::mutex cannot be locked twice by one thread.
    if (_groupsChanged) _groupsChanged(groupReport());
  };
  if (targets.empty()) {
    // finish() decrements first: from 0 the unsigned counter would wrap and the round would never
    // end, so an empty group counts as one. Posting runs the callback on the loop and not inside
    // the caller's urlTest().
    progress->remaining = 1;
    asio::post(*_io, finish);
    return;
  }
  for (Outbound* target : targets) {
    asio::co_spawn(
        asio::make_strand(*_io),
        [this, target, url, groupTag, finish]() -> asio::awaitable<void> {
          try {
            if (!url) throw std::runtime_error("invalid test URL");
            const int delay = co_await measureDelay(*target, *url, kUrlTestTimeout);
            {
              std::lock_guard lock(_reportMutex);
              _delays.record(target->tag(), delay);
            }
            logInfo("urltest[" + groupTag + "]: " + target->tag() + " = " +
                    std::to_string(delay) + " ms");
          } catch (const std::exception& error) {
            {
              std::lock_guard lock(_reportMutex);
              // A failure is recorded as kFailedDelay, which update() neither picks as the best
              // nor accepts as a reason to keep the current member.
              _delays.record(target->tag(), kFailedDelay);
            }
            logWarn("urltest[" + groupTag + "]: " + target->tag() + " failed: " + error.what());
          }
          finish();
        },
        asio::detached);
  }
}

}  // namespace libcore
