#pragma once
// PreferencesNotifier<T>: the observable holder of one PreferencesEntry. Its
// value starts as one read() of the entry and changes only through update(),
// and only when the write succeeded.

#include "preferences_entry.h"
#include "../utils/state_holder.h"

#include <QPointer>

namespace quorvel {

template <typename T, typename P = T>
class PreferencesNotifier : public StateHolder<T> {
 public:
  explicit PreferencesNotifier(PreferencesEntry<T, P> entry)
      : StateHolder<T>(entry.read()), entry_(std::move(entry)) {}

  const PreferencesEntry<T, P>& entry() const { return entry_; }

  // The notifier may be gone by the time the store has written (its scope
  // ended meanwhile): the value is then only stored.
  QCoro::Task<> update(T value) {
    QPointer<QObject> alive(this);
    const bool stored = co_await entry_.write(value);
    if (stored && alive) this->setValue(std::move(value));
  }

 private:
  PreferencesEntry<T, P> entry_;
};

}  // namespace quorvel
