#pragma once
// AuthState: what Auth publishes. isLoggedIn is true only after a sign-in
// in the holder's lifetime (a restored user does not set it).

#include "user.h"

#include <optional>

namespace quorvel {

struct AuthState {
  bool isLoggedIn = false;
  bool isLoading = false;
  std::optional<User> user;
  std::optional<QString> errorMessage;  // set by guest sign-in only

  bool operator==(const AuthState&) const = default;
};

}  // namespace quorvel
