#include "unread_notifications.h"

#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"

#include <QPointer>

namespace quorvel {

UnreadNotifications::UnreadNotifications(AppScope& scope)
    : UnreadNotifications(scope.get<PreferenceStoreHandle>().store()) {}

UnreadNotifications::UnreadNotifications(PreferenceStore& store) : store_(&store) {
  if (auto stored = store.get(QLatin1String(markerKey))) {
    if (const qint64* ms = std::get_if<qint64>(&*stored)) readAt_ = *ms;
  }
}

void UnreadNotifications::setNewest(Source source, std::optional<QDateTime> newest) {
  newest_[int(source)] = newest ? std::optional<qint64>(newest->toMSecsSinceEpoch()) : std::nullopt;
  recompute();
}

void UnreadNotifications::recompute() {
  bool unread = false;
  for (const std::optional<qint64>& newest : newest_) {
    if (newest && (!readAt_ || *newest > *readAt_)) unread = true;
  }
  if (unread != value()) setValue(unread);
}

QCoro::Task<> UnreadNotifications::markAllRead() {
  std::optional<qint64> seen = readAt_;
  for (const std::optional<qint64>& newest : newest_) {
    if (newest && (!seen || *newest > *seen)) seen = newest;
  }
  if (!seen || seen == readAt_) co_return;
  readAt_ = seen;
  recompute();
  PreferenceStore* store = store_;
  co_await store->set(QLatin1String(markerKey), *seen);
}

}  // namespace quorvel
