#pragma once
// SingboxNativeLibrary: the ten entry points of the proxy core library
// ("libcore.so" / "libcore.dll", opened by its full path beside the
// executable: never from the loader's search path, where another library of
// that name could stand in for it). The library is opened on the first call and
// each symbol is resolved on its first use; a missing library or symbol throws
// LibcoreUnavailable from that call. Every call copies its arguments into
// fresh UTF-8 buffers that live until the call returns (the core copies what it
// keeps), and copies the returned text at once (the core owns it). Any thread.

#include <QString>

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace quorvel {

class DynamicLibrary;

class LibcoreUnavailable : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SingboxNativeLibrary {
 public:
  static SingboxNativeLibrary& instance();

  void setupOnce(void* hostApi);
  QString setup(const QString& baseDir, const QString& workingDir, const QString& tempDir, qint64 statusPort,
                bool debug);
  QString parse(const QString& path, const QString& tempPath, bool debug);
  QString changeConfigOptions(const QString& optionsJson);
  QString start(const QString& configPath, bool disableMemoryLimit);
  QString stop();
  // Whether a call has loaded the library (nothing is loaded to answer).
  bool loaded();
  QString restart(const QString& configPath, bool disableMemoryLimit);
  QString startCommandClient(int command, qint64 port);
  QString stopCommandClient(int command);
  QString urlTest(const QString& groupTag);

  static const char* fileName();
  // Beside the executable (the bare name when no application object exists).
  static std::string path();

 private:
  SingboxNativeLibrary();
  ~SingboxNativeLibrary();
  void* symbol(const char* name);

  std::mutex mutex_;
  std::unique_ptr<DynamicLibrary> library_;
};

}  // namespace quorvel
