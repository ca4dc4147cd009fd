#pragma once
// UnreadNotifications: whether the notification screen has something the
// user has not seen: an official bulletin or a reply to their feedback newer
// than the newest one they had when they last opened that screen. The lists
// report their newest item (setNewest) when they load; until one has, there
// is nothing unread. The time of the last opening is kept in the preferences
// ("notifications_read_at", milliseconds since the epoch), so read stays read
// after a restart.
//
// Process-lifetime: scope.get<UnreadNotifications>(); the bell of the home
// screen and "消息通知" of the profile tab show its dot.

#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <QDateTime>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace quorvel {

class PreferenceStore;

class UnreadNotifications : public StateHolder<bool> {
 public:
  enum class Source { bulletins, feedbackReplies };
  static constexpr const char* markerKey = "notifications_read_at";

  explicit UnreadNotifications(AppScope& scope);
  explicit UnreadNotifications(PreferenceStore& store);
  // The store as it becomes available (nullptr until it is open).
  explicit UnreadNotifications(std::function<PreferenceStore*()> store);

  // The newest item of a list as loaded (nothing: the list is empty).
  void setNewest(Source source, std::optional<QDateTime> newest);
  // Everything reported so far counts as seen; kept for the next run.
  QCoro::Task<> markAllRead();

 private:
  void recompute();
  // Reads the stored marker once the store is open.
  PreferenceStore* store();

  std::function<PreferenceStore*()> store_;
  bool markerRead_ = false;
  std::optional<qint64> readAt_;
  std::optional<qint64> newest_[2];
};

}  // namespace quorvel
