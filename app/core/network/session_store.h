#pragma once
// SessionStore: the one place that reads, writes and clears the signed-in
// session.
//
// The session is four keys: "auth_user", "auth_logged_in" and "is_guest" in
// the preference store, and "auth_token", which is a secret and lives in the
// OS credential store with a copy cached in memory. When the machine has no
// credential store the token is kept in memory for the run only (one warning
// is logged, never the token). A token left in the preference file by an
// older version is moved into the credential store on the first load.
//
// The API client awaits ready() before each request and reads token() from
// the cache; it clears the session on a 401 reply. Auth writes the session
// after a sign-in and clears it on sign-out.
//
// The token is never logged, here or by callers.

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "platform/credential_store/credential_store.h"
#include "platform/preference_store/preference_store.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class SessionStore : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kUser = "auth_user";
  static constexpr const char* kToken = "auth_token";
  static constexpr const char* kLoggedIn = "auth_logged_in";
  static constexpr const char* kGuest = "is_guest";

  // Uses the application's preference store, opened by start-up, and the OS
  // credential store.
  explicit SessionStore(AppScope& scope);
  // Uses the given stores (tests, tools). Without a credential store the
  // token is kept in memory only.
  explicit SessionStore(PreferenceStore* store, CredentialStore* credentials = nullptr);
  ~SessionStore() override = default;

  // Loads the token from the credential store, once; later calls (and calls
  // made while the first one runs) complete when it has been loaded. Never
  // raises.
  QCoro::Task<> ready();

  // The token when present and not empty (from memory; see ready()).
  virtual std::optional<QString> token() const;

  // "auth_user" when it is a text, else nothing.
  std::optional<QString> storedUser() const;
  // "auth_logged_in" when it is a bool, else false.
  bool loggedIn() const;

  // After a sign-in, in this order: "auth_logged_in" = true, "is_guest",
  // the token (only when present and not empty; otherwise the stored token
  // stays), "auth_user". Gives whether every write succeeded.
  QCoro::Task<bool> saveSignIn(bool guest, std::optional<QString> token, QString userJson);
  // "auth_user" alone (after a refresh).
  QCoro::Task<bool> saveUser(QString userJson);

  // At start: loads the token and, when the stored session is marked signed
  // in but its token could not be loaded (none stored, or kept in memory by
  // an earlier run without a credential store), signs out locally so the
  // user signs in again instead of meeting a 401. Gives whether it did.
  QCoro::Task<bool> dropSessionWithoutToken();

  // Signs out locally: "auth_logged_in" = false, then removes "is_guest",
  // "auth_token" and "auth_user", each awaited; the first failing step skips
  // the rest. Gives whether all four steps succeeded. Emits cleared().
  virtual QCoro::Task<bool> clear();

 signals:
  void loaded();
  void cleared();

 private:
  PreferenceStore* store() const;
  QCoro::Task<> load();
  QCoro::Task<bool> storeToken(QString token);
  QCoro::Task<bool> removeToken();
  // Notes a credential store failure; the unavailability warning once.
  void noteFailure(CredentialStore::Status status, const QString& error, const char* operation);

  enum class LoadState { idle, loading, loaded };

  AppScope* scope_ = nullptr;
  PreferenceStore* store_ = nullptr;
  CredentialStore* credentials_ = nullptr;
  LoadState loadState_ = LoadState::idle;
  bool credentialsAvailable_ = true;
  std::optional<QString> token_;
  quint64 tokenGeneration_ = 0;  // bumped by every write, so a late load does not undo it
  Logger log_{QStringLiteral("SessionStore")};
};

}  // namespace quorvel
