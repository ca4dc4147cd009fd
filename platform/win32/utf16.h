#pragma once
// Windows: texts are UTF-8 in our code and UTF-16 for the system. The ANSI
// calls would garble anything outside the system's code page (a user folder
// named in Chinese on an English system), so every name crosses here.

#ifdef _WIN32

#include <windows.h>

#include <string>
#include <string_view>

namespace quorvel::win32 {

inline std::wstring wide(std::string_view text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size);
  return out;
}

inline std::string narrow(std::wstring_view text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(std::size_t(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), size, nullptr,
                        nullptr);
  }
  return out;
}

}  // namespace quorvel::win32

#endif  // _WIN32
