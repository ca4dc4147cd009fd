#pragma once

#include <map>
#include <mutex>
#include <string>

namespace libcore {

// The delay reported for an outbound whose last test failed or timed out.
constexpr int kFailedDelay = 65535;

// Last measured latency per outbound tag, in milliseconds; 0 = untested,
// kFailedDelay = the last test failed.
class DelayStore {
 public:
  int delay(const std::string& tag) const;
  void record(const std::string& tag, int milliseconds);
  void clear();

 private:
  mutable std::mutex _mutex;
  std::map<std::string, int, std::less<>> _delays;
};

}  // namespace libcore
