/*
 * Keeps a session in step across a preference store, a credential store and a token cached in
 * memory. ready() runs load() once and makes concurrent callers wait for the loaded signal, after
 * which token() answers from memory. Token writes and removals go through storeToken() and
 * removeToken(), which raise a generation counter so that a load still suspended cannot overwrite
 * the newer value. Once the credential store is found unavailable, it is skipped and the token
 * lives in memory alone.
 */
#include "session_store.h"

#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"
#include "platform/credential_store/keychain_credential_store.h"

#include <qcoro/qcorosignal.h>

namespace quorvel {

namespace {

QString key(const char* name) { return QString::fromLatin1(name); }

}  // namespace

SessionStore::SessionStore(AppScope& scope)
    : scope_(&scope), credentials_(&scope.get<KeychainCredentialStore>()) {}
SessionStore::SessionStore(PreferenceStore* store, CredentialStore* credentials)
    : store_(store), credentials_(credentials) {}

// Looked up on each call, so the constructor that takes a scope does not touch the preference
// store handle.
PreferenceStore* SessionStore::store() const {
  if (store_) return store_;
  return &scope_->get<PreferenceStoreHandle>().store();
}

QCoro::Task<> SessionStore::ready() {
  if (loadState_ == LoadState::loaded) co_return;
  // The first load can suspend, so another caller may arrive in the middle of it. That caller
  // waits for the signal instead of starting a second read.
  if (loadState_ == LoadState::loading) {
    co_await qCoro(this, &SessionStore::loaded);
    co_return;
  }
  loadState_ = LoadState::loading;
  try {
    co_await load();
  } catch (...) {
    log_.warning(QStringLiteral("could not load the session token"));
  }
  // Set before the signal, so that woken callers see the final state. A load that failed ends here
  // too and is not tried again by this object.
  loadState_ = LoadState::loaded;
  emit loaded();
}

QCoro::Task<> SessionStore::load() {
  // Taken before the credential read suspends. If a sign-in stores a token meanwhile, the counter
  // goes from 0 to 1, and this load drops what it read.
  const quint64 generation = tokenGeneration_;
  std::optional<QString> legacy;
  try {
    std::optional<PreferenceValue> stored = store()->get(key(kToken));
    // get_if gives null for a value of another type, so a non-text or empty entry counts as no
    // token.
    if (const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr; text && !text->isEmpty()) {
      legacy = *text;
    }
  } catch (...) {
  }

  std::optional<QString> loaded;
  if (credentials_ && credentialsAvailable_) {
    CredentialStore::ReadResult read = co_await credentials_->read(key(kToken));
    if (read.status == CredentialStore::Status::ok && !read.secret.isEmpty()) {
      loaded = read.secret;
    } else if (read.status != CredentialStore::Status::ok && read.status != CredentialStore::Status::notFound) {
      // A store that cannot even be read (no backend, no session bus, ...)
      // counts as absent for this run.
      noteFailure(CredentialStore::Status::unavailable, read.error, "read");
    }
  }
  if (tokenGeneration_ != generation) co_return;  // signed in or out meanwhile
  // When both stores hold a token, the one from the credential store wins.
  token_ = loaded ? loaded : legacy;

  if (legacy) {
    // The token no longer belongs in the preference file.
    if (!loaded) co_await storeToken(*legacy);
    bool removed = co_await store()->remove(key(kToken));
    if (!removed) log_.warning(QStringLiteral("could not remove the token from the preference file"));
  }
}

void SessionStore::noteFailure(CredentialStore::Status status, const QString& error, const char* operation) {
  // Nothing sets the flag back, so later calls skip the store and the warning appears once. Other
  // failures are logged each time and leave the store in use.
  if (status == CredentialStore::Status::unavailable) {
    if (credentialsAvailable_) {
      credentialsAvailable_ = false;
      log_.warning(QStringLiteral("no OS credential store is available; the session token is kept in memory "
                                  "for this run only"),
                   error);
    }
    return;
  }
  log_.warning(QStringLiteral("credential store ") + QLatin1String(operation) + QStringLiteral(" failed"), error);
}

std::optional<QString> SessionStore::token() const {
  if (!token_ || token_->isEmpty()) return std::nullopt;
  return token_;
}

std::optional<QString> SessionStore::storedUser() const {
  try {
    std::optional<PreferenceValue> stored = store()->get(key(kUser));
    if (const QString* text = stored ? std::get_if<QString>(&*stored) : nullptr) return *text;
  } catch (...) {
  }
  return std::nullopt;
}

bool SessionStore::loggedIn() const {
  try {
    std::optional<PreferenceValue> stored = store()->get(key(kLoggedIn));
    if (const bool* flag = stored ? std::get_if<bool>(&*stored) : nullptr) return *flag;
  } catch (...) {
  }
  return false;
}

QCoro::Task<bool> SessionStore::storeToken(QString token) {
  // The counter and the cache change before the first suspension, so token() gives the new value
  // at once, even while the write is pending.
  ++tokenGeneration_;
  token_ = token;
  if (!credentials_ || !credentialsAvailable_) co_return true;  // memory only
  CredentialStore::WriteResult written = co_await credentials_->write(key(kToken), token);
  if (written.status == CredentialStore::Status::ok) co_return true;
  noteFailure(written.status, written.error, "write");
  // Without a credential store the token still serves this run.
  co_return written.status == CredentialStore::Status::unavailable;
}

QCoro::Task<bool> SessionStore::removeToken() {
  ++tokenGeneration_;
  token_.reset();
  bool ok = true;
  // A copy left in the preference file would be picked up by load() on the next start. If removing
  // it fails, the credential store is not touched.
  if (store()->contains(key(kToken))) ok = co_await store()->remove(key(kToken));
  if (!ok) co_return false;
  if (!credentials_ || !credentialsAvailable_) co_return true;
  CredentialStore::WriteResult removed = co_await credentials_->remove(key(kToken));
  if (removed.status == CredentialStore::Status::ok) co_return true;
  noteFailure(removed.status, removed.error, "remove");
  co_return removed.status == CredentialStore::Status::unavailable;
}

QCoro::Task<bool> SessionStore::saveSignIn(bool guest, std::optional<QString> token, QString userJson) {
  // The signed-in flag comes last: whatever reacts to it (the router's
  // redirect to the home screen, whose first requests need the token) finds
  // the token and the user already stored.
  PreferenceStore* s = store();
  bool ok = true;
  if (token && !token->isEmpty()) ok = co_await storeToken(*token);
  // The await stands to the left of && so that this write runs even when an earlier one failed;
  // with the operands swapped it would be skipped.
  ok = co_await s->set(key(kGuest), PreferenceValue(guest)) && ok;
  ok = co_await s->set(key(kUser), PreferenceValue(userJson)) && ok;
  ok = co_await s->set(key(kLoggedIn), PreferenceValue(true)) && ok;
  co_return ok;
}

QCoro::Task<bool> SessionStore::saveUser(QString userJson) {
  bool ok = co_await store()->set(key(kUser), PreferenceValue(userJson));
  co_return ok;
}

QCoro::Task<bool> SessionStore::dropSessionWithoutToken() {
  // Until the load is done the cached token is empty even for a valid session, and the check below
  // would sign the user out.
  co_await ready();
  if (!loggedIn() || token()) co_return false;
  log_.warning(QStringLiteral("signed in without a session token; signing out"));
  co_await clear();
  co_return true;
}

QCoro::Task<bool> SessionStore::clear() {
  bool ok = false;
  PreferenceStore* s = store();
  do {
    // The flag goes first, so a clear that stops halfway leaves a session already marked as signed
    // out.
    ok = co_await s->set(key(kLoggedIn), PreferenceValue(false));
    if (!ok) break;
    ok = co_await s->remove(key(kGuest));
    if (!ok) break;
    ok = co_await removeToken();
    if (!ok) break;
    ok = co_await s->remove(key(kUser));
  } while (false);
  // Emitted even when a step failed, so a listener cannot take it as proof that all four keys are
  // gone.
  emit cleared();
  co_return ok;
}

}  // namespace quorvel
