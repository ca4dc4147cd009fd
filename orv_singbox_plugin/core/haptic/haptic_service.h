#pragma once
// HapticService: haptic pulses of three strengths, given only while the
// stored "haptic_feedback" value (default true) is set. A desktop has no
// haptic hardware, so a pulse does nothing beyond being counted.

#include "../utils/app_scope.h"
#include "../utils/state_holder.h"

namespace quorvel {

class HapticService : public StateHolder<bool> {
 public:
  // Reads "haptic_feedback" from the opened preference store.
  explicit HapticService(AppScope& scope);
  explicit HapticService(bool enabled = true) : StateHolder<bool>(enabled) {}

  void lightImpact() { pulse(); }
  void mediumImpact() { pulse(); }
  void heavyImpact() { pulse(); }
  // Pulses given so far.
  int pulses() const { return pulses_; }

 private:
  void pulse() {
    if (value()) ++pulses_;
  }
  int pulses_ = 0;
};

}  // namespace quorvel
