/*
 * Loads the core's shared library on first use and wraps its C entry points in Qt types. Each
 * wrapper fetches its function through symbol(), passes strings as temporary UTF-8 copies and
 * turns the returned C string into a QString. symbol() opens the library when needed and throws
 * LibcoreUnavailable if the file or the entry point cannot be found, so any wrapper can throw
 * before the core is called.
 */
#include "singbox_native_library.h"

#include "../core/logger/logger.h"
#include "libcore.h"
#include "platform/dynamic_library/dynamic_library.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace quorvel {

namespace {

// The entry points' types, as the core's own header declares them.
using SetupOnceFn = decltype(&::setupOnce);
using SetupFn = decltype(&::setup);
using ParseFn = decltype(&::parse);
using ChangeOptionsFn = decltype(&::changeConfigOptions);
using StartFn = decltype(&::start);
using StopFn = decltype(&::stop);
using RestartFn = decltype(&::restart);
using StartClientFn = decltype(&::startCommandClient);
using StopClientFn = decltype(&::stopCommandClient);
using UrlTestFn = decltype(&::urlTest);

// A fresh NUL-terminated UTF-8 copy for one call.
struct Arg {
  explicit Arg(const QString& s) : bytes(s.toUtf8()) {}
  // The entry points take a non-const char*, so they get a writable buffer. The pointer is valid
  // only while the Arg lives, which is why the wrappers keep each Arg in a named local until the
  // call has returned.
  char* get() { return bytes.data(); }
  QByteArray bytes;
};

// A null result gives a null QString; constructing from text copies it, so the QString does not
// depend on the core's buffer.
QString copied(const char* result) { return result ? QString::fromUtf8(result) : QString(); }

}  // namespace

SingboxNativeLibrary::SingboxNativeLibrary() = default;
SingboxNativeLibrary::~SingboxNativeLibrary() = default;

SingboxNativeLibrary& SingboxNativeLibrary::instance() {
  // Never deleted, so static destruction at exit does not unload the library. Initialising a local
  // static is thread-safe, so concurrent first callers get the same object.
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

std::string SingboxNativeLibrary::path() {
  const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
  // Without an application object there is no directory to ask for; the bare file name leaves the
  // search to the system loader.
  if (dir.isEmpty()) return fileName();
  const QString full = QDir(dir).filePath(QString::fromLatin1(fileName()));
#ifdef _WIN32
  return full.toStdString();  // UTF-8, widened by the loader call
#else
  // Uses Qt's encoding for file names, which is what the system's file calls expect.
  return QFile::encodeName(full).toStdString();
#endif
}

bool SingboxNativeLibrary::loaded() {
  std::lock_guard lock(mutex_);
  return library_ != nullptr;
}

void* SingboxNativeLibrary::symbol(const char* name) {
  // Held across both opening and lookup, so two first callers cannot open the library twice. It is
  // released on return, so the core function itself runs without the lock.
  std::lock_guard lock(mutex_);
  if (!library_) {
    std::string why;
    library_ = SystemDynamicLibrary::open(path(), why);
    // library_ stays empty after a failed open, so the next call tries again.
    if (!library_) throw LibcoreUnavailable(why);
    Logger(QStringLiteral("FFISingboxService"))
        .debug(QStringLiteral("singbox native libs path: \"") + QString::fromStdString(library_->location()) +
               QLatin1Char('"'));
  }
  void* address = library_->symbol(name);
  // A missing entry point fails only the calls that need it; the library stays open and loaded()
  // stays true.
  if (!address) throw LibcoreUnavailable(std::string("symbol not found in ") + fileName() + ": " + name);
  return address;
}

void SingboxNativeLibrary::setupOnce(void* hostApi) {
  reinterpret_cast<SetupOnceFn>(symbol("setupOnce"))(hostApi);
}

QString SingboxNativeLibrary::setup(const QString& baseDir, const QString& workingDir, const QString& tempDir,
                                    qint64 statusPort, bool debug) {
  auto fn = reinterpret_cast<SetupFn>(symbol("setup"));
  // All three are plain char* to the compiler, so swapped directories would go unnoticed; keep the
  // order base, working, temp.
  Arg base(baseDir), working(workingDir), temp(tempDir);
  return copied(fn(base.get(), working.get(), temp.get(), statusPort, debug ? 1 : 0));
}

QString SingboxNativeLibrary::parse(const QString& path, const QString& tempPath, bool debug) {
  auto fn = reinterpret_cast<ParseFn>(symbol("parse"));
  // The target path goes first and the temporary source second, the same order as this method's
  // own parameters.
  Arg target(path), source(tempPath);
  return copied(fn(target.get(), source.get(), debug ? 1 : 0));
}

QString SingboxNativeLibrary::changeConfigOptions(const QString& optionsJson) {
  auto fn = reinterpret_cast<ChangeOptionsFn>(symbol("changeConfigOptions"));
  Arg options(optionsJson);
  return copied(fn(options.get()));
}

QString SingboxNativeLibrary::start(const QString& configPath, bool disableMemoryLimit) {
  auto fn = reinterpret_cast<StartFn>(symbol("start"));
  Arg path(configPath);
  // The C interface takes the flag as an integer, hence 1 or 0.
  return copied(fn(path.get(), disableMemoryLimit ? 1 : 0));
}

QString SingboxNativeLibrary::stop() { return copied(reinterpret_cast<StopFn>(symbol("stop"))()); }

QString SingboxNativeLibrary::restart(const QString& configPath, bool disableMemoryLimit) {
  // Takes the same arguments as start(), in the same order.
  auto fn = reinterpret_cast<RestartFn>(symbol("restart"));
  Arg path(configPath);
  return copied(fn(path.get(), disableMemoryLimit ? 1 : 0));
}

QString SingboxNativeLibrary::startCommandClient(int command, qint64 port) {
  // Both numbers are passed on unchanged; no range check happens here.
  return copied(reinterpret_cast<StartClientFn>(symbol("startCommandClient"))(command, port));
}

QString SingboxNativeLibrary::stopCommandClient(int command) {
  return copied(reinterpret_cast<StopClientFn>(symbol("stopCommandClient"))(command));
}

QString SingboxNativeLibrary::urlTest(const QString& groupTag) {
  auto fn = reinterpret_cast<UrlTestFn>(symbol("urlTest"));
  // The tag goes to the core as given; the limit to "auto" and "select" is applied earlier, by
  // urlTestGroup().
  Arg tag(groupTag);
  return copied(fn(tag.get()));
}

}  // namespace quorvel
