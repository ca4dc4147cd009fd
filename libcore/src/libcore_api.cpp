// The exported C entry points: thin wrappers over CoreService. Each keeps
// its last result in a thread-local text, so the pointer handed back stays
// valid until the same entry point is called again on the same thread.

#include <exception>
#include <string>

#include "core_service.h"
#include "libcore.h"

namespace {

// Null becomes an empty string, as constructing std::string from a null pointer is undefined. The
// result is a copy of the host's text.
std::string text(const char* value) { return value ? std::string(value) : std::string(); }

// Runs the work of one entry point and turns an exception into result text, because none may leave
// through the C interface. The pointer returned is into slot, so slot has to outlive the call and
// the host must not free it.
template <typename Call>
char* guarded(std::string& slot, Call&& call) {
  try {
    slot = call();
  } catch (const std::exception& error) {
    // Errors travel by the same route as normal results; only the text tells them apart.
    slot = std::string("internal error: ") + error.what();
  } catch (...) {
    slot = "internal error";
  }
  return slot.data();
}

libcore::CoreService& core() { return libcore::CoreService::instance(); }

}  // namespace

extern "C" {

// With no result to carry a message, an exception ends here silently.
LIBCORE_API void setupOnce(void* hostApi) {
  try {
    core().setupOnce(static_cast<const LibcoreHostApi*>(hostApi));
  } catch (...) {
  }
}

LIBCORE_API char* setup(char* baseDir, char* workingDir, char* tempDir, long long statusPort,
                        unsigned char /*debug*/) {
  thread_local std::string result;
  // Capturing by reference works because guarded() runs the lambda before it returns.
  return guarded(result, [&] {
    return core().setup(text(baseDir), text(workingDir), text(tempDir), statusPort);
  });
}

LIBCORE_API char* parse(char* path, char* tempPath, unsigned char /*debug*/) {
  // Each function has a slot of its own, so a later start() on this thread leaves the text
  // returned here intact.
  thread_local std::string result;
  return guarded(result, [&] { return core().parse(text(path), text(tempPath)); });
}

LIBCORE_API char* changeConfigOptions(char* optionsJson) {
  thread_local std::string result;
  return guarded(result, [&] { return core().changeOptions(text(optionsJson)); });
}

// The second argument only keeps its place in the signature and has no effect.
LIBCORE_API char* start(char* configPath, unsigned char /*disableMemoryLimit*/) {
  thread_local std::string result;
  return guarded(result, [&] { return core().start(text(configPath)); });
}

LIBCORE_API char* stop(void) {
  thread_local std::string result;
  return guarded(result, [&] { return core().stop(); });
}

LIBCORE_API char* restart(char* configPath, unsigned char /*disableMemoryLimit*/) {
  thread_local std::string result;
  return guarded(result, [&] { return core().restart(text(configPath)); });
}

LIBCORE_API char* startCommandClient(int command, long long port) {
  thread_local std::string result;
  return guarded(result, [&] { return core().startCommandClient(command, port); });
}

LIBCORE_API char* stopCommandClient(int command) {
  thread_local std::string result;
  return guarded(result, [&] { return core().stopCommandClient(command); });
}

LIBCORE_API char* urlTest(char* groupTag) {
  thread_local std::string result;
  return guarded(result, [&] { return core().urlTest(text(groupTag)); });
}

}  // extern "C"
