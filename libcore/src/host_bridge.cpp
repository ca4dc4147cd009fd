/*
 * Keeps a copy of the host's function table and posts text through it under one mutex.
 */
#include "host_bridge.h"

namespace libcore {

void HostBridge::install(const LibcoreHostApi* api) {
  std::lock_guard lock(_mutex);
  if (api == nullptr || api->version < 1 || api->post == nullptr) {
    _api.reset();
    return;
  }
  _api = *api;
}

bool HostBridge::installed() const {
  std::lock_guard lock(_mutex);
  return _api.has_value();
}

bool HostBridge::post(std::int64_t port, const std::string& text) {
  std::lock_guard lock(_mutex);
  if (!_api) return false;
  // The host's function runs under the lock, so it must not call back into this object.
  return _api->post(_api->context, port, text.c_str()) == 1;
}

}  // namespace libcore
