#pragma once
// SessionStore: the one place that reads and clears the signed-in session.
//
// The session is the four preference keys "auth_user", "auth_token",
// "auth_logged_in" and "is_guest". The API client reads the token through
// token() for every request and clears the session on a 401 reply; moving
// the token into the OS credential store changes only this class.
//
// The token is never logged, here or by callers.

#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "platform/preference_store/preference_store.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class SessionStore {
 public:
  static constexpr const char* kUser = "auth_user";
  static constexpr const char* kToken = "auth_token";
  static constexpr const char* kLoggedIn = "auth_logged_in";
  static constexpr const char* kGuest = "is_guest";

  // Uses the application's preference store, opened by start-up.
  explicit SessionStore(AppScope& scope);
  // Uses the given store (tests, tools).
  explicit SessionStore(PreferenceStore* store);
  virtual ~SessionStore() = default;

  // The stored token when it is present and not empty. A value that cannot be
  // read counts as no token.
  virtual std::optional<QString> token() const;

  // Signs out locally: "auth_logged_in" = false, then removes "is_guest",
  // "auth_token" and "auth_user", each awaited; the first failing step skips
  // the rest. Gives whether all four steps succeeded.
  virtual QCoro::Task<bool> clear();

 private:
  PreferenceStore* store() const;

  AppScope* scope_ = nullptr;
  PreferenceStore* store_ = nullptr;
};

}  // namespace quorvel
