#include "atomic_write.h"

#include <windows.h>

#include "user_only_win32.h"

namespace quorvel {

namespace {

std::string lastError(const char* step, const std::filesystem::path& file) {
  return std::string(step) + " " + file.string() + ": Windows error " + std::to_string(GetLastError());
}

}  // namespace

std::string replaceFileAtomically(const std::filesystem::path& path, std::string_view bytes) {
  const std::filesystem::path temp = path.wstring() + L".tmp";
  UserOnlySecurity security;
  if (!security.attributes()) return "cannot create " + temp.string() + ": the user's identity is unreadable";
  HANDLE file =
      CreateFileW(temp.c_str(), GENERIC_WRITE | WRITE_DAC, 0, security.attributes(), CREATE_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastError("cannot create", temp);
  auto fail = [&](const char* step) {
    std::string text = lastError(step, temp);
    CloseHandle(file);
    DeleteFileW(temp.c_str());
    return text;
  };
  // A file left by an earlier run keeps its access list through CREATE_ALWAYS.
  if (!security.applyTo(file)) return fail("cannot restrict");
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : DWORD(left);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return fail("cannot write");
    data += written;
    left -= written;
  }
  if (!FlushFileBuffers(file)) return fail("cannot flush");
  CloseHandle(file);
  // The replaced file's own ACL goes with it; the new one keeps the
  // user-only ACL it was created with.
  if (!MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    std::string text = lastError("cannot rename", temp);
    DeleteFileW(temp.c_str());
    return text;
  }
  return {};
}

}  // namespace quorvel
