/*
 * Reads machine facts into 512-character stack buffers; a failed call, including one whose value
 * does not fit, gives an empty text.
 */
#include "device_data_win32.h"

#ifdef _WIN32

#include <windows.h>

#include <iterator>

namespace quorvel::win32 {

std::wstring machineRegistryText(const wchar_t* key, const wchar_t* name) {
  wchar_t buffer[512];
  DWORD size = sizeof(buffer);
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, buffer, &size) !=
      ERROR_SUCCESS) {
    return {};
  }
  return buffer;  // RRF_RT_REG_SZ: the value comes with its terminating null
}

std::wstring computerDnsName() {
  wchar_t buffer[512];
  // Counted in characters, unlike the byte count above; on success it becomes the length without
  // the terminating null.
  DWORD size = DWORD(std::size(buffer));
  if (!GetComputerNameExW(ComputerNameDnsFullyQualified, buffer, &size)) return {};
  return std::wstring(buffer, size);
}

}  // namespace quorvel::win32

#endif  // _WIN32
