/*
 * Compares each loaded option record with the snapshot and publishes whether they differ, skipping
 * repeats and changes that follow an accepted one too closely.
 */
#include "config_option_notifier.h"

#include <QElapsedTimer>

namespace quorvel {

namespace {

qint64 monotonicMicros() {
  static QElapsedTimer timer = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  return timer.nsecsElapsed() / 1000;
}

}  // namespace

ConfigOptionNotifier::ConfigOptionNotifier(ConfigOptions& options, bool serviceRunning,
                                           std::optional<SingboxConfigOption> snapshot, Clock clock)
    : StateHolder<bool>(false),
      options_(options),
      serviceRunning_(serviceRunning),
      snapshot_(std::move(snapshot)),
      clock_(clock ? std::move(clock) : Clock(monotonicMicros)),
      previous_(options.singboxConfigOptions().value()) {
  QObject::connect(&options_.singboxConfigOptions(), &Observable::changed, this, [this] { onOptionsChanged(); });
}

void ConfigOptionNotifier::onOptionsChanged() {
  AsyncValue<SingboxConfigOption> next = options_.singboxConfigOptions().value();
  const bool differs = !(next == previous_);
  // Updated before the early returns, so a skipped change still becomes the base of the next
  // comparison.
  previous_ = next;
  if (!serviceRunning_ || !snapshot_ || !next.hasData() || !differs) return;
  const qint64 now = clock_();
  // After an acceptance at 1,000,000, a change at 1,100,000 is ignored and one at 1,100,001
  // counts. Ignored changes do not extend the window.
  if (lastAccepted_ && now - *lastAccepted_ <= debounceMicros) return;
  lastAccepted_ = now;
  setValue(!(next.value() == *snapshot_));
}

}  // namespace quorvel
