/*
 * Keeps one delay per tag in a map, with each access under the mutex.
 */
#include "groups/delay_store.h"

#include <algorithm>

namespace libcore {

int DelayStore::delay(const std::string& tag) const {
  std::lock_guard lock(_mutex);
  const auto it = _delays.find(tag);
  return it == _delays.end() ? 0 : it->second;
}

void DelayStore::record(const std::string& tag, int milliseconds) {
  std::lock_guard lock(_mutex);
  // The clamp keeps stored values between 0 and 65535.
  _delays[tag] = std::clamp(milliseconds, 0, kFailedDelay);
}

void DelayStore::clear() {
  std::lock_guard lock(_mutex);
  _delays.clear();
}

}  // namespace libcore
