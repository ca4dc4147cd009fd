#include "dynamic_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace quorvel {

std::unique_ptr<DynamicLibrary> SystemDynamicLibrary::open(const std::string& path, std::string& error) {
#ifdef _WIN32
  const int size = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(size > 0 ? std::size_t(size) : 1, L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), size);
  // With a full path, the library's own dependencies (OpenSSL) are looked
  // for in its folder first.
  void* handle = reinterpret_cast<void*>(LoadLibraryExW(wide.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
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
  char path[MAX_PATH] = {};
  if (GetModuleFileNameA(static_cast<HMODULE>(handle_), path, MAX_PATH) > 0) return path;
#else
  char origin[4096] = {};
  if (dlinfo(handle_, RTLD_DI_ORIGIN, origin) == 0) return std::string(origin) + '/' + fileName_;
#endif
  return fileName_;
}

}  // namespace quorvel
