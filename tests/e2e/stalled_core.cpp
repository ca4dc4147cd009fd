// A stand-in for the proxy core (built as libcore.so in its own folder) that
// connects at once and then never returns from stop(): the core call that
// hangs. The quit tests put its folder first on the library path.
#include "libcore.h"

#include <chrono>
#include <fstream>
#include <thread>

namespace {

LibcoreHostApi host{};
long long statusPort = 0;
char ok[] = "";

void post(const char* text) {
  if (host.post) host.post(host.context, statusPort, text);
}

}  // namespace

extern "C" {

LIBCORE_API void setupOnce(void* hostApi) {
  if (hostApi) host = *static_cast<const LibcoreHostApi*>(hostApi);
}

LIBCORE_API char* setup(char*, char*, char*, long long port, unsigned char) {
  statusPort = port;
  return ok;
}

LIBCORE_API char* parse(char* path, char* tempPath, unsigned char) {
  std::ifstream in(tempPath, std::ios::binary);
  std::ofstream(path, std::ios::binary) << in.rdbuf();
  return ok;
}

LIBCORE_API char* changeConfigOptions(char*) { return ok; }

LIBCORE_API char* start(char*, unsigned char) {
  post(R"({"status":"Starting"})");
  post(R"({"status":"Started"})");
  return ok;
}

LIBCORE_API char* stop(void) {
  post(R"({"status":"Stopping"})");
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

LIBCORE_API char* restart(char*, unsigned char) { return ok; }
LIBCORE_API char* startCommandClient(int, long long) { return ok; }
LIBCORE_API char* stopCommandClient(int) { return ok; }
LIBCORE_API char* urlTest(char*) { return ok; }

}  // extern "C"
