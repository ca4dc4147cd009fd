/*
 * Builds a protected access list from the process token's user SID and offers it in two forms:
 * attributes for creating a file, and a list to put on a file already open. The constructor does
 * all the building; if a step fails, _descriptor stays null and both forms report that.
 */
#include "user_only_win32.h"

#ifdef _WIN32

#include <aclapi.h>
#include <sddl.h>

#include <string>
#include <vector>

namespace quorvel {

namespace {

// The current user's SID as text ("S-1-5-21-..."), empty when unreadable.
std::wstring currentUserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
  DWORD size = 0;
  // This call is expected to fail: it only stores the needed byte count in size, which stays 0 if
  // even that cannot be had.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  std::wstring text;
  if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    LPWSTR sid = nullptr;
    if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
      text = sid;
      LocalFree(sid);
    }
  }
  CloseHandle(token);
  return text;
}

}  // namespace

UserOnlySecurity::UserOnlySecurity() {
  const std::wstring sid = currentUserSid();
  if (sid.empty()) return;
  // D:P = a protected DACL; one ACE: allow (A) file-all (FA) to this user.
  const std::wstring sddl = L"D:P(A;;FA;;;" + sid + L")";
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &_descriptor,
                                                            nullptr)) {
    _descriptor = nullptr;
    return;
  }
  _attributes.nLength = sizeof(_attributes);
  _attributes.lpSecurityDescriptor = _descriptor;
  _attributes.bInheritHandle = FALSE;
}

bool UserOnlySecurity::applyTo(HANDLE file) const {
  if (!_descriptor) return false;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(_descriptor, &present, &dacl, &defaulted) || !present) {
    return false;
  }
  // The protected flag keeps inheritable entries of the parent folder from being merged into the
  // new list.
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  const DWORD result = SetSecurityInfo(file, SE_FILE_OBJECT, what, nullptr, nullptr, dacl, nullptr);
  // SetSecurityInfo returns its error rather than setting the thread's last error, so it is stored
  // for callers that read GetLastError.
  if (result != ERROR_SUCCESS) SetLastError(result);
  return result == ERROR_SUCCESS;
}

UserOnlySecurity::~UserOnlySecurity() {
  // The conversion call allocates the descriptor for release with LocalFree.
  if (_descriptor) LocalFree(_descriptor);
}

}  // namespace quorvel

#endif  // _WIN32
