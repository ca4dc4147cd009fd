#pragma once
// ConfigOptionNotifier: true when the options now differ from the record the
// running core was last given.
//
// It is built with what the connection side knew at that moment: whether the
// core service was running and the snapshot of the options last applied
// (absent until the first start). When either is missing the value stays
// false. Otherwise every change of ConfigOptions::singboxConfigOptions() to a
// loaded record different from the previous one is considered, except that a
// change at most 100 ms after the last accepted one is ignored (debounce). An
// accepted change sets the value to whether the record differs from the
// snapshot.
//
// The clock (microseconds, monotonic) can be replaced by tests.

#include "../data/config_options.h"
#include "../../../core/utils/state_holder.h"

#include <functional>
#include <optional>

namespace quorvel {

class ConfigOptionNotifier : public StateHolder<bool> {
 public:
  using Clock = std::function<qint64()>;
  static constexpr qint64 debounceMicros = 100'000;

  ConfigOptionNotifier(ConfigOptions& options, bool serviceRunning, std::optional<SingboxConfigOption> snapshot,
                       Clock clock = {});

 private:
  void onOptionsChanged();

  ConfigOptions& options_;
  bool serviceRunning_;
  std::optional<SingboxConfigOption> snapshot_;
  Clock clock_;
  AsyncValue<SingboxConfigOption> previous_;
  std::optional<qint64> lastAccepted_;
};

}  // namespace quorvel
