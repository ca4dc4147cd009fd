/*
 * Reads, writes and deletes one named text value under the current user's Run key. Reading tells
 * only whether text was found, while writing and deleting turn a failing status into an error text
 * with its number.
 */
#include "autostart_win32.h"

#ifdef _WIN32

#include <windows.h>

#include <vector>

namespace quorvel::win32 {

namespace {

constexpr const wchar_t* runKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

std::wstring failure(const wchar_t* what, LSTATUS status) {
  return std::wstring(what) + L" (error " + std::to_wstring(status) + L")";
}

}  // namespace

std::optional<std::wstring> runValue(const wchar_t* name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, runKey, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // The size is in bytes, so 20 bytes give 10 characters plus one spare null. If the value grows
  // between the two calls, the second one fails and the result is nullopt.
  std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1, L'\0');
  size = DWORD(buffer.size() * sizeof(wchar_t));
  if (RegGetValueW(HKEY_CURRENT_USER, runKey, name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return std::wstring(buffer.data());  // RRF_RT_REG_SZ: the value comes with its terminating null
}

std::wstring setRunValue(const wchar_t* name, const std::wstring& command) {
  // The registry counts bytes including the terminating null: a command of 10 characters gives 22.
  const DWORD bytes = DWORD((command.size() + 1) * sizeof(wchar_t));
  const LSTATUS status = RegSetKeyValueW(HKEY_CURRENT_USER, runKey, name, REG_SZ, command.c_str(), bytes);
  return status == ERROR_SUCCESS ? std::wstring() : failure(L"cannot write the Run key", status);
}

std::wstring removeRunValue(const wchar_t* name) {
  const LSTATUS status = RegDeleteKeyValueW(HKEY_CURRENT_USER, runKey, name);
  if (status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) return {};
  return failure(L"cannot remove the Run value", status);
}

}  // namespace quorvel::win32

#endif  // _WIN32
