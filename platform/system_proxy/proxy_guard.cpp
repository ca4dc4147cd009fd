#include "system_proxy.h"

#include "platform/atomic_file/atomic_write.h"

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <system_error>

namespace quorvel::sysproxy {

namespace {

std::optional<Json> readRecord(const std::filesystem::path& record, std::string& error) {
  std::ifstream in(record);
  if (!in) {
    error = "cannot read " + record.string();
    return std::nullopt;
  }
  Json parsed = Json::parse(in, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("desktop") || !parsed["desktop"].is_string() ||
      !parsed.contains("previous")) {
    error = "the record " + record.string() + " is not readable";
    return std::nullopt;
  }
  return parsed;
}

bool writeRecord(const std::filesystem::path& record, const Json& value) {
  return replaceFileAtomically(record, value.dump()).empty();
}

void removeRecord(const std::filesystem::path& record) {
  std::error_code ignored;
  std::filesystem::remove(record, ignored);
}

// Desktops that did not keep a change in this process: no further writes
// (GSettings queues every write it cannot commit).
std::mutex unwritableMutex;
std::set<std::string> unwritable;

bool isUnwritable(const std::string& desktop) {
  std::lock_guard lock(unwritableMutex);
  return unwritable.count(desktop) != 0;
}

void markUnwritable(const std::string& desktop) {
  std::lock_guard lock(unwritableMutex);
  unwritable.insert(desktop);
}

// A record that cannot be used here is logged once per run of the program.
std::atomic<bool> foreignRecordLogged{false};

// Whether `now` holds every value `wanted` sets (members of objects
// recursively; anything else exactly).
bool covers(const Json& now, const Json& wanted) {
  if (!wanted.is_object()) return now == wanted;
  if (!now.is_object()) return false;
  for (const auto& [key, value] : wanted.items()) {
    if (!now.contains(key) || !covers(now[key], value)) return false;
  }
  return true;
}

// Puts `previous` back (null: no proxy) and reads the settings back.
bool putBack(DesktopProxy& desktop, const Json& previous) {
  if (!desktop.restore(previous)) return false;
  const std::optional<Json> now = desktop.snapshot();
  if (!now) return false;
  return previous.is_null() ? !desktop.quorvelPort(*now) : covers(*now, previous);
}

// What stop() and restoreLeftover() (`leftover`) do with a record that exists.
void settle(const std::filesystem::path& record, const Log& log, DesktopProxy* desktop, bool leftover = false) {
  std::string error;
  const std::optional<Json> found = readRecord(record, error);
  if (!found) {
    // The earlier settings are lost; settings that are recognisably Quorvel's
    // own would point at a closed port, so they become "no proxy".
    const std::optional<Json> now = desktop ? desktop->snapshot() : std::nullopt;
    if (now && desktop->quorvelPort(*now)) {
      const bool reset = putBack(*desktop, nullptr);
      log(true, "system proxy: " + error + "; the " + desktop->name() + " proxy settings pointed at Quorvel and " +
                    (reset ? "are reset to no proxy" : "could not be reset") + "; the record is removed");
    } else {
      log(true, "system proxy: " + error + "; the settings are left as they are and the record is removed");
    }
    removeRecord(record);
    return;
  }
  const std::string name = (*found)["desktop"].get<std::string>();
  if (!desktop || desktop->name() != name) {
    if (!foreignRecordLogged.exchange(true)) {
      log(true, "system proxy: a record of " + name + " proxy settings cannot be restored here; " + record.string() +
                    " is kept for a later start");
    }
    return;
  }
  const std::optional<Json> now = desktop->snapshot();
  if (!now) {
    log(true, "system proxy: cannot read the " + name + " proxy settings; " + record.string() + " is kept");
    return;
  }
  if (!desktop->quorvelPort(*now)) {
    // Changed by the user (or another program) since Quorvel set them: what
    // they chose stays.
    log(false, "system proxy: the " + name +
                   " proxy settings were changed since Quorvel set them; they are kept and the record is removed");
    removeRecord(record);
    return;
  }
  if (putBack(*desktop, (*found)["previous"])) {
    log(false, leftover ? "system proxy: restored the " + name + " proxy settings from before an unclean end of Quorvel"
                        : "system proxy: " + name + " settings restored");
    removeRecord(record);
  } else {
    log(true, "system proxy: could not restore the earlier " + name + " settings; " + record.string() +
                  " is kept for the next start");
  }
}

}  // namespace

const std::vector<std::string>& bypassedHosts() {
  static const std::vector<std::string> hosts = {"localhost",  "127.0.0.0/8",    "::1",
                                                 "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"};
  return hosts;
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "::1" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted form: four numbers up to 255, the first 127.
  if (host.rfind("127.", 0) != 0) return false;
  int parts = 0, digits = 0, value = 0;
  for (const char c : host) {
    if (c == '.') {
      if (digits == 0) return false;
      ++parts;
      digits = value = 0;
    } else if (c >= '0' && c <= '9' && digits < 3) {
      value = value * 10 + (c - '0');
      ++digits;
      if (value > 255) return false;
    } else {
      return false;
    }
  }
  return parts == 3 && digits > 0;
}

std::optional<std::uint16_t> loopbackPort(const std::string& host, const std::string& port) {
  if (!isLoopbackHost(host) || port.empty() || port.size() > 5 ||
      port.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  const int number = std::stoi(port);
  if (number <= 0 || number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(number);
}

ProxyGuard::ProxyGuard(std::filesystem::path record, Log log, std::unique_ptr<DesktopProxy> desktop)
    : _record(std::move(record)), _log(std::move(log)), _desktop(std::move(desktop)) {}

bool ProxyGuard::start(std::uint16_t port) {
  if (!_desktop || isUnwritable(_desktop->name())) {
    _log(false, "system proxy: no desktop proxy setting that can be changed was found; applications can use "
                "127.0.0.1:" + std::to_string(port));
    return false;
  }
  if (std::filesystem::exists(_record)) {
    std::string error;
    const std::optional<Json> found = readRecord(_record, error);
    if (!found) {
      settle(_record, _log, _desktop.get());  // unreadable: removed
    } else if ((*found)["desktop"] != _desktop->name()) {
      _log(true, "system proxy: a record of " + (*found)["desktop"].get<std::string>() +
                     " proxy settings waits in " + _record.string() + "; the settings are not changed");
      return false;
    }
  }
  // A record already there holds the settings from before Quorvel changed
  // them (an earlier start that did not stop): it stays the one to restore.
  if (!std::filesystem::exists(_record)) {
    std::optional<Json> previous = _desktop->snapshot();
    if (!previous) {
      _log(true, "system proxy: cannot read the " + _desktop->name() + " proxy settings; not changing them");
      return false;
    }
    // Settings that already are this guard's own (a crash left them) are not
    // the earlier ones: restoring then means no proxy. Another instance's
    // (another port) are: its own stop or next start puts back what it found.
    const Json kept = _desktop->isOwn(*previous, port) ? Json(nullptr) : *previous;
    if (!writeRecord(_record, Json{{"desktop", _desktop->name()}, {"previous", kept}, {"port", port}})) {
      _log(true, "system proxy: cannot write " + _record.string() + "; not changing the settings");
      return false;
    }
  }
  const bool written = _desktop->pointAt(port);
  const std::optional<Json> now = _desktop->snapshot();
  if (!written || !now || !_desktop->isOwn(*now, port)) {
    markUnwritable(_desktop->name());
    _log(true, "system proxy: the " + _desktop->name() +
                   " proxy settings could not be changed; no further changes are tried in this run");
    if (now && !_desktop->quorvelPort(*now)) {
      removeRecord(_record);  // nothing of Quorvel's took hold
    } else {
      settle(_record, _log, _desktop.get());
    }
    return false;
  }
  _active = true;
  _log(false, "system proxy: " + _desktop->name() + " points at 127.0.0.1:" + std::to_string(port));
  return true;
}

void ProxyGuard::stop() {
  _active = false;
  if (std::filesystem::exists(_record)) settle(_record, _log, _desktop.get());
}

void ProxyGuard::restoreLeftover(const std::filesystem::path& record, const Log& log, DesktopProxy* desktop) {
  if (std::filesystem::exists(record)) settle(record, log, desktop, true);
}

}  // namespace quorvel::sysproxy
