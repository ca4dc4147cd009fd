/*
 * Keeps the attached pictures as one observable list and runs an upload for each. A change copies
 * the list, edits the copy and publishes it with setValue(). Uploads find their picture by id
 * before and after the wait, so the list may change freely in between.
 */
#include "feedback_images.h"

#include "app/features/auth/state/auth.h"

#include "orv_singbox_plugin/core/utils/detached.h"

#include <QDateTime>
#include <QPointer>

namespace quorvel {

FeedbackImages::FeedbackImages(Upload upload, std::shared_ptr<Auth> auth, Clock clock)
    : upload_(std::move(upload)), auth_(std::move(auth)), clock_(std::move(clock)) {
  // Without an Auth no account is tracked. The direct call records who is signed in now, since the
  // signal reports only later changes.
  if (auth_) {
    QObject::connect(auth_.get(), &Observable::changed, this, [this] { onAccount(); });
    onAccount();
  }
}

void FeedbackImages::onAccount() {
  const AuthState& state = auth_->value();
  std::optional<QString> account;
  if (state.isLoggedIn && state.user) account = state.user->id;
  // Other changes of the auth state leave the pictures alone. Going from account "7" to signed out
  // clears them; going from signed out to "7" does not, as account_ was empty.
  if (account == account_) return;
  // Signed out, or another account: its pictures are not this one's.
  if (account_ && !value().isEmpty()) clearAll();
  account_ = account;
}

std::optional<quint64> FeedbackImages::attach(const QString& file) {
  if (value().size() >= maxImages) return std::nullopt;
  FeedbackImageItem item;
  item.id = nextId_++;
  item.file = file;
  item.uploading = true;
  QList<FeedbackImageItem> next = value();
  next << item;
  // Published before the upload starts, because upload() looks the picture up by its id and ends
  // at once if it is missing.
  setValue(std::move(next));
  runDetached(upload(item.id));
  return item.id;
}

void FeedbackImages::retry(quint64 id) {
  const FeedbackImageItem* item = find(id);
  // Only a picture that has failed passes: one in progress or already holding an address is left
  // as it is.
  if (!item || item->uploading || item->url) return;
  change(id, [](FeedbackImageItem& i) {
    i.uploading = true;
    i.failed = false;
  });
  runDetached(upload(id));
}

QCoro::Task<> FeedbackImages::upload(quint64 id) {
  QPointer<FeedbackImages> self(this);
  const FeedbackImageItem* item = find(id);
  if (!item) co_return;
  const qint64 now = clock_ ? clock_() : QDateTime::currentMSecsSinceEpoch();
  // Copied before the wait, since item points into a list that any change may replace.
  const QString file = item->file;
  const QString name = QString::number(now) + QLatin1Char('_') + item->fileName();
  // A local copy keeps the function and its captures alive while its coroutine runs, even if this
  // object is destroyed.
  Upload send = upload_;
  std::optional<QString> url;
  try {
    url = co_await send(file, name);
  } catch (...) {
    // An exception counts as a failed upload, so the picture never stays marked as uploading.
    url.reset();
  }
  if (!self) co_return;
  // Removed meanwhile (or cleared with the account): nothing to write to.
  self->change(id, [&url](FeedbackImageItem& i) {
    i.uploading = false;
    if (url && !url->isEmpty()) {
      i.url = url;
      i.failed = false;
    } else {
      i.failed = true;
    }
  });
}

void FeedbackImages::remove(quint64 id) {
  QList<FeedbackImageItem> next = value();
  next.removeIf([id](const FeedbackImageItem& i) { return i.id == id; });
  // An unknown id publishes nothing, so observers are not woken in vain.
  if (next.size() != value().size()) setValue(std::move(next));
}

void FeedbackImages::clearAll() {
  if (!value().isEmpty()) setValue({});
}

// Does nothing for an id that is gone, which is how a late upload result is dropped.
void FeedbackImages::change(quint64 id, const std::function<void(FeedbackImageItem&)>& edit) {
  QList<FeedbackImageItem> next = value();
  for (FeedbackImageItem& item : next) {
    if (item.id != id) continue;
    edit(item);
    setValue(std::move(next));
    return;
  }
}

// The pointer is good only until the next change of the list.
const FeedbackImageItem* FeedbackImages::find(quint64 id) const {
  for (const FeedbackImageItem& item : value()) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

bool FeedbackImages::anyUploading() const {
  return std::any_of(value().begin(), value().end(), [](const FeedbackImageItem& i) { return i.uploading; });
}

bool FeedbackImages::anyFailed() const {
  return std::any_of(value().begin(), value().end(), [](const FeedbackImageItem& i) { return i.failed; });
}

QStringList FeedbackImages::uploadedUrls() const {
  QStringList urls;
  for (const FeedbackImageItem& item : value()) {
    if (item.url && !item.url->isEmpty()) urls << *item.url;
  }
  return urls;
}

}  // namespace quorvel
