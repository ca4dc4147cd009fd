#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "libcore.h"

namespace libcore {

// The app's message-posting interface handed to setupOnce. Posting is
// serialised so that messages reach the host in the order they were posted.
class HostBridge {
 public:
  void install(const LibcoreHostApi* api);
  bool installed() const;

  // False when no host is installed or the host does not know the port.
  bool post(std::int64_t port, const std::string& text);

 private:
  mutable std::mutex _mutex;
  std::optional<LibcoreHostApi> _api;
};

}  // namespace libcore
