#include "session_store.h"

#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"

namespace quorvel {

SessionStore::SessionStore(AppScope& scope) : scope_(&scope) {}
SessionStore::SessionStore(PreferenceStore* store) : store_(store) {}

PreferenceStore* SessionStore::store() const {
  if (store_) return store_;
  return &scope_->get<PreferenceStoreHandle>().store();
}

std::optional<QString> SessionStore::token() const {
  try {
    std::optional<PreferenceValue> stored = store()->get(QString::fromLatin1(kToken));
    const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr;
    if (!text || text->isEmpty()) return std::nullopt;
    return *text;
  } catch (...) {
    return std::nullopt;
  }
}

QCoro::Task<bool> SessionStore::clear() {
  PreferenceStore* s = store();
  bool ok = co_await s->set(QString::fromLatin1(kLoggedIn), PreferenceValue(false));
  if (!ok) co_return false;
  ok = co_await s->remove(QString::fromLatin1(kGuest));
  if (!ok) co_return false;
  ok = co_await s->remove(QString::fromLatin1(kToken));
  if (!ok) co_return false;
  ok = co_await s->remove(QString::fromLatin1(kUser));
  co_return ok;
}

}  // namespace quorvel
