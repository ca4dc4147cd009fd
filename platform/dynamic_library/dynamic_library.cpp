#include "dynamic_library.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace quorvel {

std::unique_ptr<DynamicLibrary> SystemDynamicLibrary::open(const char* fileName, std::string& error) {
#ifdef _WIN32
  void* handle = reinterpret_cast<void*>(LoadLibraryA(fileName));
  if (!handle) {
    error = "cannot open " + std::string(fileName) + ": error " + std::to_string(GetLastError());
    return nullptr;
  }
#else
  void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    error = "cannot open " + std::string(fileName) + ": " + (why ? why : "unknown error");
    return nullptr;
  }
#endif
  return std::unique_ptr<DynamicLibrary>(new SystemDynamicLibrary(handle, fileName));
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
