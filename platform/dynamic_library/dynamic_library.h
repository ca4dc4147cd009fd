#pragma once
// DynamicLibrary: a shared library opened at run time by its full path
// (dlopen / LoadLibraryExW; a path in UTF-8). Its own dependencies are looked
// for beside it first on Windows.
//
//   std::string why;
//   std::unique_ptr<DynamicLibrary> core = SystemDynamicLibrary::open("/opt/quorvel/libcore.so", why);
//   void* entry = core->symbol("start");      // nullptr when missing
//
// A library stays mapped for the life of the process: it is never closed.

#include <memory>
#include <string>

namespace quorvel {

class DynamicLibrary {
 public:
  virtual ~DynamicLibrary() = default;
  // The address of an exported symbol, or nullptr.
  virtual void* symbol(const char* name) const = 0;
  // The full path the loader found the library at, when it can tell.
  virtual std::string location() const = 0;
};

class SystemDynamicLibrary : public DynamicLibrary {
 public:
  // Opens `path`; on failure gives nullptr and the loader's reason in `error`.
  static std::unique_ptr<DynamicLibrary> open(const std::string& path, std::string& error);

  void* symbol(const char* name) const override;
  std::string location() const override;

 private:
  SystemDynamicLibrary(void* handle, std::string fileName) : handle_(handle), fileName_(std::move(fileName)) {}
  void* handle_;
  std::string fileName_;
};

}  // namespace quorvel
