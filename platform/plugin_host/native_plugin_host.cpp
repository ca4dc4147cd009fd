/*
 * Implements the host side of the C plug-in interface as a function table over one messenger
 * shared by the host and its plug-ins. The messenger keeps one handler per channel name; send()
 * calls it synchronously with a response handle, which stays in pending until sendResponse()
 * answers it, during that call or later. Each loaded plug-in gets its own registrar leading to the
 * same messenger. The containers have no lock, so calls must not overlap between threads.
 */
#include "native_plugin_host.h"

#include "platform/dynamic_library/dynamic_library.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

// One awaited answer: allocated by send(), then freed by sendResponse() or, if none came, by the
// messenger's destructor.
struct QuorvelMessageResponseHandle {
  QuorvelBinaryReply reply;
  void* userData;
};

namespace quorvel {

struct NativePluginHost::Messenger : QuorvelMessenger {
  struct Handler {
    QuorvelMessageCallback callback;
    void* userData;
  };
  std::map<std::string, Handler> handlers;
  std::set<QuorvelMessageResponseHandle*> pending;

  ~Messenger() {
    // Calls still waiting for an answer get "no answer".
    auto open = std::move(pending);
    // Works on the set moved out above, so a reply that tries to answer another handle meanwhile
    // cannot free it a second time.
    for (auto* handle : open) {
      handle->reply(nullptr, 0, handle->userData);
      delete handle;
    }
  }
};

struct NativePluginHost::Registrar : QuorvelPluginRegistrar {
  Messenger* messenger = nullptr;
  QuorvelRegistrarDestroyedCallback onDestroyed = nullptr;
};

namespace {

// The downcast holds because the messenger references given out here all point to a Messenger; one
// from elsewhere must not be passed in.
NativePluginHost::Messenger* host(QuorvelMessengerRef m) {
  return static_cast<NativePluginHost::Messenger*>(m);
}

QuorvelMessengerRef registrarMessenger(QuorvelPluginRegistrarRef r) {
  return static_cast<NativePluginHost::Registrar*>(r)->messenger;
}

void setDestructionHandler(QuorvelPluginRegistrarRef r,
                           QuorvelRegistrarDestroyedCallback callback) {
  static_cast<NativePluginHost::Registrar*>(r)->onDestroyed = callback;
}

bool send(QuorvelMessengerRef m, const char* channel, const uint8_t* message, size_t size,
          QuorvelBinaryReply reply, void* userData) {
  auto* messenger = host(m);
  auto it = messenger->handlers.find(channel ? channel : "");
  // With no handler the empty answer is given at once and the result is still true: on false,
  // BinaryMessenger::send would run its reply again with userData already freed.
  if (it == messenger->handlers.end()) {
    if (reply) reply(nullptr, 0, userData);
    return true;
  }
  auto* handle = new QuorvelMessageResponseHandle{reply, userData};
  // Entered before the callback, since the handler may answer before it returns. That frees the
  // handle, so it must not be touched after the call.
  messenger->pending.insert(handle);
  QuorvelPlatformMessage platformMessage{channel, message, size, handle};
  it->second.callback(m, &platformMessage, it->second.userData);
  return true;
}

void sendResponse(QuorvelMessengerRef m, const QuorvelMessageResponseHandle* constHandle,
                  const uint8_t* data, size_t size) {
  auto* messenger = host(m);
  auto* handle = const_cast<QuorvelMessageResponseHandle*>(constHandle);
  // Looks up the pointer value without reading the handle, which may be freed already. Erasing
  // before the reply runs also makes a nested second answer a no-op.
  if (messenger->pending.erase(handle) == 0) return;  // unknown or already answered
  if (handle->reply) handle->reply(data, size, handle->userData);
  delete handle;
}

void setCallback(QuorvelMessengerRef m, const char* channel, QuorvelMessageCallback callback,
                 void* userData) {
  auto* messenger = host(m);
  if (!callback) {
    messenger->handlers.erase(channel);
  } else {
    messenger->handlers[channel] = {callback, userData};
  }
}

const QuorvelHostApi kHostApi = {
    QUORVEL_HOST_API_VERSION,
    registrarMessenger,
    setDestructionHandler,
    send,
    sendResponse,
    setCallback,
};

}  // namespace

NativePluginHost::NativePluginHost() : messenger_(std::make_unique<Messenger>()) {
  messenger_->api = &kHostApi;
  hostMessenger_ = std::make_unique<plugin::BinaryMessenger>(messenger_.get());
}

NativePluginHost::~NativePluginHost() {
  // Goes first because its destructor unregisters the host's handlers through messenger_, which
  // must still exist.
  hostMessenger_.reset();
  while (!registrars_.empty()) {
    // Newest first. The registrar leaves the list before its callback but stays alive until the
    // callback returns.
    std::unique_ptr<Registrar> last = std::move(registrars_.back());
    registrars_.pop_back();
    if (last->onDestroyed) last->onDestroyed(last.get());
  }
}

QuorvelPluginRegistrarRef NativePluginHost::createRegistrar() {
  auto registrar = std::make_unique<Registrar>();
  registrar->api = &kHostApi;
  registrar->messenger = messenger_.get();
  registrars_.push_back(std::move(registrar));
  // The vector holds pointers, so this address stays valid when later registrars make it grow.
  return registrars_.back().get();
}

std::string NativePluginHost::libraryFileName(const std::string& baseName) {
#ifdef _WIN32
  return baseName + ".dll";
#elif defined(__APPLE__)
  return "lib" + baseName + ".dylib";
#else
  return "lib" + baseName + ".so";
#endif
}

std::string NativePluginHost::loadPlugin(const std::string& path, const char* exportName) {
  std::string error;
  std::unique_ptr<DynamicLibrary> library = SystemDynamicLibrary::open(path, error);
  if (!library) return error.empty() ? "cannot load " + path : error;
  using Register = void (*)(QuorvelPluginRegistrarRef);
  auto registerPlugin = reinterpret_cast<Register>(library->symbol(exportName));
  if (!registerPlugin) return "missing export " + std::string(exportName) + " in " + path;
  // Never closed: plug-in code must outlive every call into it, including the
  // registrar's destruction at exit. The list is never destroyed either.
  static auto* loaded = new std::vector<std::unique_ptr<DynamicLibrary>>();
  loaded->push_back(std::move(library));
  // Reached only once the export was found, so a failed load leaves no registrar behind. The empty
  // text returned next means success.
  registerPlugin(createRegistrar());
  return {};
}

}  // namespace quorvel
