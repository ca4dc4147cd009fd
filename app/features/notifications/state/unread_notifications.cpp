/*
 * Compares the newest item time reported by each source with one stored "read" marker and
 * publishes whether something is newer. Both recompute() and markAllRead() go through store()
 * first, so the marker is picked up as soon as the preferences are open.
 */
#include "unread_notifications.h"

#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"

#include <QPointer>

namespace quorvel {

UnreadNotifications::UnreadNotifications(AppScope& scope)
    : UnreadNotifications([&handle = scope.get<PreferenceStoreHandle>()]() -> PreferenceStore* {
        try {
          return &handle.store();
        } catch (const std::exception&) {
          return nullptr;  // not open yet
        }
      }) {}

UnreadNotifications::UnreadNotifications(PreferenceStore& store)
    : UnreadNotifications([&store]() -> PreferenceStore* { return &store; }) {}

UnreadNotifications::UnreadNotifications(std::function<PreferenceStore*()> store) : store_(std::move(store)) {}

PreferenceStore* UnreadNotifications::store() {
  PreferenceStore* open = store_();
  if (open && !markerRead_) {
    markerRead_ = true;
    if (auto stored = open->get(QLatin1String(markerKey))) {
      // Takes the later of the two, since markAllRead() may have moved readAt_ before the store
      // opened: 500 in memory beats a stored 300.
      if (const qint64* ms = std::get_if<qint64>(&*stored)) readAt_ = qMax(readAt_.value_or(*ms), *ms);
    }
  }
  return open;
}

void UnreadNotifications::setNewest(Source source, std::optional<QDateTime> newest) {
  newest_[int(source)] = newest ? std::optional<qint64>(newest->toMSecsSinceEpoch()) : std::nullopt;
  recompute();
}

void UnreadNotifications::recompute() {
  store();
  bool unread = false;
  for (const std::optional<qint64>& newest : newest_) {
    // An item exactly as old as the marker counts as read.
    if (newest && (!readAt_ || *newest > *readAt_)) unread = true;
  }
  if (unread != value()) setValue(unread);
}

QCoro::Task<> UnreadNotifications::markAllRead() {
  PreferenceStore* open = store();
  std::optional<qint64> seen = readAt_;
  for (const std::optional<qint64>& newest : newest_) {
    if (newest && (!seen || *newest > *seen)) seen = newest;
  }
  // With the marker at 100 and a newest item at 250, 250 is stored; a repeated call stops here
  // without writing.
  if (!seen || seen == readAt_) co_return;
  readAt_ = seen;
  recompute();
  if (open) co_await open->set(QLatin1String(markerKey), *seen);
}

}  // namespace quorvel
