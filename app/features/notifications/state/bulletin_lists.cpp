/*
 * Keeps two separately loaded copies of the service's bulletins, one for the tab and one for the
 * banner, and reloads them when the signed-in account changes. Both remember the last account id,
 * so that other changes of Auth do not cause a request, and both report their newest publish time
 * to UnreadNotifications. The banner also merges in the renewal reminder, which publish() works
 * out afresh each time.
 */
#include "bulletin_lists.h"

#include "app/features/auth/state/auth.h"
#include "app/features/notifications/state/unread_notifications.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QPointer>

namespace quorvel {

namespace {

std::optional<QString> accountOf(const Auth& auth) {
  const AuthState& state = auth.value();
  if (!state.isLoggedIn || !state.user) return std::nullopt;
  return state.user->id;
}

}  // namespace

// Items without a publish time are passed over, so the result is empty for an empty list and for
// one with no dates.
std::optional<QDateTime> newestPublishTime(const QList<BulletinItem>& items) {
  std::optional<QDateTime> newest;
  for (const BulletinItem& item : items) {
    if (item.publishTime && (!newest || *item.publishTime > *newest)) newest = item.publishTime;
  }
  return newest;
}

OfficialBulletins::OfficialBulletins(AppScope& scope)
    : OfficialBulletins(scope.get<ApiClient>(), scope.watch<Auth>(), &scope.get<UnreadNotifications>()) {}

OfficialBulletins::OfficialBulletins(ApiClient& api, std::shared_ptr<Auth> auth, UnreadNotifications* unread)
    : ReplyList<BulletinItem>(api, QStringLiteral("/api/bulletin_list"), QStringLiteral("获取公告失败"), &readBulletins),
      auth_(std::move(auth)) {
  if (auth_) {
    // Recorded before connecting, so the first change signal for the same account is not taken for
    // a switch.
    account_ = accountOf(*auth_);
    QObject::connect(auth_.get(), &Observable::changed, this, [this] {
      const std::optional<QString> account = accountOf(*auth_);
      if (account == account_) return;
      account_ = account;
      // Another account: its own bulletins (signed out, nothing is asked:
      // the list needs a session).
      if (account && !value().isLoading()) runDetached(reload());
    });
  }
  if (unread) {
    QObject::connect(this, &Observable::changed, this, [this, unread] {
      // When there is no list to read, nothing is reported and the earlier time stands. The raw
      // `unread` pointer must outlive this object.
      if (const QList<BulletinItem>* items = value().valueOrNull()) {
        unread->setNewest(UnreadNotifications::Source::bulletins, newestPublishTime(*items));
      }
    });
  }
}

BannerBulletins::BannerBulletins(AppScope& scope)
    : BannerBulletins(scope.get<ApiClient>(), scope.watch<Auth>(), &scope.get<UnreadNotifications>()) {}

BannerBulletins::BannerBulletins(ApiClient& api, std::shared_ptr<Auth> auth, UnreadNotifications* unread, Clock clock)
    : api_(&api), auth_(std::move(auth)), unread_(unread), clock_(std::move(clock)) {
  if (!auth_) return;
  account_ = accountOf(*auth_);
  QObject::connect(auth_.get(), &Observable::changed, this, [this] {
    const std::optional<QString> account = accountOf(*auth_);
    if (account != account_) {
      account_ = account;
      if (asked_ && account) {
        // reload() publishes when it finishes, so the old account's list must not be published
        // here first.
        runDetached(reload());
        return;
      }
      if (!account) bulletins_.reset();  // signed out: nothing of the last account stays
    }
    if (asked_ && !value().isLoading()) publish();  // the reminder follows the user
  });
}

void BannerBulletins::load() {
  if (asked_) return;
  runDetached(reload());
}

QCoro::Task<> BannerBulletins::reload() {
  QPointer<BannerBulletins> self(this);
  // Set before the first suspension, so a later load() does not send a second request.
  asked_ = true;
  const quint64 generation = ++generation_;
  ApiClient* api = api_;
  if (!value().isLoading()) setValue(AsyncValue<QList<BulletinItem>>::loading());
  QList<BulletinItem> bulletins;
  try {
    ApiResponse reply = co_await api->get(QStringLiteral("/api/bulletin_list"));
    Result<QList<BulletinItem>, ReplyFailure> read = readBulletins(reply);
    if (read.ok()) bulletins = std::move(read).value();
  } catch (...) {
    // Only the bulletins are missing; the reminder is made here.
  }
  // With overlapping reloads only the newest may publish: the first holds 1, the second raises
  // generation_ to 2, and the first's late reply is dropped. `self` is tested first because the
  // member cannot be read once the object is gone.
  if (!self || generation != generation_) co_return;
  bulletins_ = bulletins;
  // Taken from the service's items alone; the reminder carries the current time and would
  // otherwise look unread each time.
  if (unread_) unread_->setNewest(UnreadNotifications::Source::bulletins, newestPublishTime(bulletins));
  publish();
}

void BannerBulletins::publish() {
  QList<BulletinItem> shown = bulletins_.value_or(QList<BulletinItem>());
  const QDateTime now = clock_ ? clock_() : QDateTime::currentDateTime();
  if (auth_) {
    if (std::optional<BulletinItem> reminder = vipReminder(auth_->value().user, now)) shown.prepend(*reminder);
  }
  AsyncValue<QList<BulletinItem>> next = AsyncValue<QList<BulletinItem>>::data(std::move(shown));
  if (!(next == value())) setValue(std::move(next));
}

}  // namespace quorvel
