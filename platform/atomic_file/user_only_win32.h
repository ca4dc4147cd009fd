#pragma once
// Windows: security attributes whose DACL grants the current user alone full
// access (protected, nothing inherited): the counterpart of mode 0600 for
// files that hold tokens, proxy settings or logs.

#ifdef _WIN32

#include <windows.h>

namespace quorvel {

class UserOnlySecurity {
 public:
  UserOnlySecurity();
  ~UserOnlySecurity();
  UserOnlySecurity(const UserOnlySecurity&) = delete;
  UserOnlySecurity& operator=(const UserOnlySecurity&) = delete;

  // nullptr when the user's identity could not be read (the caller then
  // refuses to write rather than fall back to inherited rights).
  SECURITY_ATTRIBUTES* attributes() { return _descriptor ? &_attributes : nullptr; }
  // Gives an open file (opened with WRITE_DAC) this user-only access list in
  // place of its own: a file that already existed keeps its access list when
  // it is opened with CREATE_ALWAYS. False (and the error in GetLastError)
  // when that failed.
  bool applyTo(HANDLE file) const;

 private:
  PSECURITY_DESCRIPTOR _descriptor = nullptr;
  SECURITY_ATTRIBUTES _attributes{};
};

}  // namespace quorvel

#endif  // _WIN32
