#include "singbox_native_library.h"

#include "../core/logger/logger.h"

#include <QByteArray>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#endif

namespace quorvel {

namespace {

using SetupOnceFn = void (*)(void*);
using SetupFn = char* (*)(char*, char*, char*, long long, unsigned char);
using ParseFn = char* (*)(char*, char*, unsigned char);
using TextFn = char* (*)(char*);
using StartFn = char* (*)(char*, unsigned char);
using VoidFn = char* (*)();
using StartClientFn = char* (*)(int, long long);
using StopClientFn = char* (*)(int);

// A fresh NUL-terminated UTF-8 copy for one call.
struct Arg {
  explicit Arg(const QString& s) : bytes(s.toUtf8()) {}
  char* get() { return bytes.data(); }
  QByteArray bytes;
};

QString copied(const char* result) { return result ? QString::fromUtf8(result) : QString(); }

}  // namespace

SingboxNativeLibrary& SingboxNativeLibrary::instance() {
  static SingboxNativeLibrary* library = new SingboxNativeLibrary();  // mapped for the process
  return *library;
}

const char* SingboxNativeLibrary::fileName() {
#ifdef _WIN32
  return "libcore.dll";
#else
  return "libcore.so";
#endif
}

void* SingboxNativeLibrary::symbol(const char* name) {
  std::lock_guard lock(mutex_);
  if (!handle_) {
#ifdef _WIN32
    handle_ = reinterpret_cast<void*>(LoadLibraryA(fileName()));
    if (!handle_) throw LibcoreUnavailable(std::string("cannot open ") + fileName());
    char path[MAX_PATH] = {};
    GetModuleFileNameA(static_cast<HMODULE>(handle_), path, MAX_PATH);
    QString where = QString::fromLocal8Bit(path);
#else
    handle_ = dlopen(fileName(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
      const char* why = dlerror();
      throw LibcoreUnavailable(std::string("cannot open ") + fileName() + ": " + (why ? why : "unknown error"));
    }
    QString where = QString::fromLatin1(fileName());
    char origin[4096] = {};
    if (dlinfo(handle_, RTLD_DI_ORIGIN, origin) == 0) where = QString::fromLocal8Bit(origin) + QLatin1Char('/') + where;
#endif
    Logger(QStringLiteral("FFISingboxService"))
        .debug(QStringLiteral("singbox native libs path: \"") + where + QLatin1Char('"'));
  }
#ifdef _WIN32
  void* address = reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle_), name));
#else
  void* address = dlsym(handle_, name);
#endif
  if (!address) throw LibcoreUnavailable(std::string("symbol not found in ") + fileName() + ": " + name);
  return address;
}

void SingboxNativeLibrary::setupOnce(void* hostApi) {
  reinterpret_cast<SetupOnceFn>(symbol("setupOnce"))(hostApi);
}

QString SingboxNativeLibrary::setup(const QString& baseDir, const QString& workingDir, const QString& tempDir,
                                    qint64 statusPort, bool debug) {
  auto fn = reinterpret_cast<SetupFn>(symbol("setup"));
  Arg base(baseDir), working(workingDir), temp(tempDir);
  return copied(fn(base.get(), working.get(), temp.get(), statusPort, debug ? 1 : 0));
}

QString SingboxNativeLibrary::parse(const QString& path, const QString& tempPath, bool debug) {
  auto fn = reinterpret_cast<ParseFn>(symbol("parse"));
  Arg target(path), source(tempPath);
  return copied(fn(target.get(), source.get(), debug ? 1 : 0));
}

QString SingboxNativeLibrary::changeConfigOptions(const QString& optionsJson) {
  auto fn = reinterpret_cast<TextFn>(symbol("changeConfigOptions"));
  Arg options(optionsJson);
  return copied(fn(options.get()));
}

QString SingboxNativeLibrary::start(const QString& configPath, bool disableMemoryLimit) {
  auto fn = reinterpret_cast<StartFn>(symbol("start"));
  Arg path(configPath);
  return copied(fn(path.get(), disableMemoryLimit ? 1 : 0));
}

QString SingboxNativeLibrary::stop() { return copied(reinterpret_cast<VoidFn>(symbol("stop"))()); }

QString SingboxNativeLibrary::restart(const QString& configPath, bool disableMemoryLimit) {
  auto fn = reinterpret_cast<StartFn>(symbol("restart"));
  Arg path(configPath);
  return copied(fn(path.get(), disableMemoryLimit ? 1 : 0));
}

QString SingboxNativeLibrary::startCommandClient(int command, qint64 port) {
  return copied(reinterpret_cast<StartClientFn>(symbol("startCommandClient"))(command, port));
}

QString SingboxNativeLibrary::stopCommandClient(int command) {
  return copied(reinterpret_cast<StopClientFn>(symbol("stopCommandClient"))(command));
}

QString SingboxNativeLibrary::urlTest(const QString& groupTag) {
  auto fn = reinterpret_cast<TextFn>(symbol("urlTest"));
  Arg tag(groupTag);
  return copied(fn(tag.get()));
}

}  // namespace quorvel
