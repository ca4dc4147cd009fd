#include "dynamic_library.h"

#ifdef _WIN32
#include <windows.h>

#include "platform/win32/utf16.h"
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace quorvel {

#ifdef _WIN32
using win32::narrow;
using win32::wide;
#endif

std::unique_ptr<DynamicLibrary> SystemDynamicLibrary::open(const std::string& path, std::string& error) {
#ifdef _WIN32
  // With a full path, the library's own dependencies (OpenSSL) are looked
  // for in its folder first.
  void* handle =
      reinterpret_cast<void*>(LoadLibraryExW(wide(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!handle) {
    error = "cannot open " + path + ": error " + std::to_string(GetLastError());
    return nullptr;
  }
#else
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = "cannot open " + path + ": " + (why ? why : "unknown error");
    return nullptr;
  }
#endif
  return std::unique_ptr<DynamicLibrary>(new SystemDynamicLibrary(handle, path));
}

void* SystemDynamicLibrary::symbol(const char* name) const {
#ifdef _WIN32
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  return dlsym(handle_, name);
#endif
}

std::string SystemDynamicLibrary::location() const {
#ifdef _WIN32
  // A path longer than the buffer is cut short (and the error set): grow it.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(static_cast<HMODULE>(handle_), path.data(), DWORD(path.size()));
    if (length == 0) break;
    if (length < path.size()) return narrow(path.substr(0, length));
    if (path.size() >= 32768) break;
    path.resize(path.size() * 2);
  }
#else
  // The folder the loader took it from, with the file's own name.
  char origin[4096] = {};
  if (dlinfo(handle_, RTLD_DI_ORIGIN, origin) == 0) {
    const std::size_t slash = fileName_.rfind('/');
    return std::string(origin) + '/' + (slash == std::string::npos ? fileName_ : fileName_.substr(slash + 1));
  }
#endif
  return fileName_;
}

}  // namespace quorvel
