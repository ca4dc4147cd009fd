#include "connection_platform_source.h"

#include "../../../core/logger/logger.h"

#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace quorvel {

namespace {

bool elevated() {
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
  if (token) CloseHandle(token);
  return result;
#else
  return geteuid() == 0;
#endif
}

}  // namespace

QCoro::Task<bool> ConnectionPlatformSourceImpl::checkPrivilege() {
  try {
    co_return elevated();
  } catch (const std::exception& e) {
    Logger(QStringLiteral("ConnectionPlatformSourceImpl"))
        .warning(QStringLiteral("error checking privilege"), QString::fromStdString(e.what()));
    co_return true;
  }
}

}  // namespace quorvel
