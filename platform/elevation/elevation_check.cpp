/*
 * Asks the system afresh on each call and keeps no state; on Windows a failed query counts as not
 * elevated.
 */
#include "elevation_check.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quorvel {

bool ProcessElevationCheck::elevated() const {
#ifdef _WIN32
  HANDLE token = nullptr;
  bool result = false;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION elevation{};
    DWORD length = 0;
    if (GetTokenInformation(token, TokenElevation, &elevation, sizeof(elevation), &length)) {
      result = elevation.TokenIsElevated != 0;
    }
  }
  // Reached on both outcomes of the query; token stays null when the open failed.
  if (token) CloseHandle(token);
  return result;
#else
  return geteuid() == 0;
#endif
}

}  // namespace quorvel
