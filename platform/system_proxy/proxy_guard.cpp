#include "system_proxy.h"

#include "platform/atomic_file/atomic_write.h"

#include <fstream>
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

}  // namespace

const std::vector<std::string>& bypassedHosts() {
  static const std::vector<std::string> hosts = {"localhost",  "127.0.0.0/8",    "::1",
                                                 "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16"};
  return hosts;
}

ProxyGuard::ProxyGuard(std::filesystem::path record, Log log, std::unique_ptr<DesktopProxy> desktop)
    : _record(std::move(record)), _log(std::move(log)), _desktop(std::move(desktop)) {}

bool ProxyGuard::start(std::uint16_t port) {
  if (!_desktop) {
    _log(false, "system proxy: no desktop proxy setting found; applications can use 127.0.0.1:" +
                    std::to_string(port));
    return false;
  }
  // A record already there holds the settings from before Quorvel changed
  // them (an earlier start that did not stop): it stays the one to restore.
  if (!std::filesystem::exists(_record)) {
    std::optional<Json> previous = _desktop->snapshot();
    if (!previous) {
      _log(true, "system proxy: cannot read the " + _desktop->name() + " proxy settings; not changing them");
      return false;
    }
    // Settings that are already Quorvel's own are not the earlier ones:
    // restoring then means no proxy.
    const Json kept = _desktop->isOwn(*previous, port) ? Json(nullptr) : *previous;
    if (!writeRecord(_record, Json{{"desktop", _desktop->name()}, {"previous", kept}})) {
      _log(true, "system proxy: cannot write " + _record.string() + "; not changing the settings");
      return false;
    }
  }
  if (!_desktop->pointAt(port)) {
    _log(true, "system proxy: the " + _desktop->name() + " proxy settings could not be changed");
    stop();
    return false;
  }
  _active = true;
  _log(false, "system proxy: " + _desktop->name() + " points at 127.0.0.1:" + std::to_string(port));
  return true;
}

void ProxyGuard::stop() {
  _active = false;
  if (!_desktop || !std::filesystem::exists(_record)) return;
  std::string error;
  std::optional<Json> record = readRecord(_record, error);
  if (record && _desktop->restore((*record)["previous"])) {
    _log(false, "system proxy: " + _desktop->name() + " settings restored");
  } else {
    _log(true, "system proxy: could not restore the earlier settings" + (error.empty() ? "" : ": " + error));
  }
  removeRecord(_record);
}

void ProxyGuard::restoreLeftover(const std::filesystem::path& record, const Log& log, DesktopProxy* desktop) {
  if (!std::filesystem::exists(record)) return;
  std::string error;
  std::optional<Json> found = readRecord(record, error);
  if (!found) {
    log(true, "system proxy: " + error + "; the settings are left as they are and the record is removed");
  } else if (!desktop || (*found)["desktop"] != desktop->name()) {
    log(true, "system proxy: a record for " + (*found)["desktop"].get<std::string>() +
                  " settings cannot be restored here; it is removed");
  } else if (desktop->restore((*found)["previous"])) {
    log(false, "system proxy: restored the " + desktop->name() +
                   " proxy settings from before an unclean end of Quorvel");
  } else {
    log(true, "system proxy: could not restore the settings recorded in " + record.string());
  }
  removeRecord(record);
}

}  // namespace quorvel::sysproxy
