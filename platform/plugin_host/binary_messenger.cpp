/*
 * Adapts the C callbacks of a messenger handle to std::function by passing a heap object as
 * userData. A sent message's reply object is freed by the callback that answers it, while a
 * channel's handler stays owned by handlers_ until it is replaced or removed.
 */
#include "binary_messenger.h"

namespace quorvel::plugin {

namespace {

struct PendingReply {
  BinaryReply reply;
};

void onReply(const std::uint8_t* data, size_t size, void* userData) {
  std::unique_ptr<PendingReply> pending(static_cast<PendingReply*>(userData));
  if (pending->reply) pending->reply(data, size);
}

void onMessage(QuorvelMessengerRef messenger, const QuorvelPlatformMessage* message, void* userData) {
  auto* handler = static_cast<BinaryMessageHandler*>(userData);
  const QuorvelMessageResponseHandle* handle = message->response_handle;
  // Shared by all copies of the reply function, so a second answer through any copy does nothing.
  auto replied = std::make_shared<bool>(false);
  (*handler)(message->message, message->message_size, [messenger, handle, replied](const std::uint8_t* data, size_t size) {
    if (*replied) return;
    *replied = true;
    messenger->api->messenger_send_response(messenger, handle, data, size);
  });
}

}  // namespace

BinaryMessenger::~BinaryMessenger() {
  for (const auto& [channel, handler] : handlers_) {
    messenger_->api->messenger_set_callback(messenger_, channel.c_str(), nullptr, nullptr);
  }
}

void BinaryMessenger::send(const std::string& channel, const Bytes& message, BinaryReply reply) const {
  auto* pending = new PendingReply{std::move(reply)};
  // A false return is taken to mean that onReply will not be called, so it runs here, giving the
  // empty answer and freeing pending.
  if (!messenger_->api->messenger_send(messenger_, channel.c_str(), message.data(), message.size(), onReply,
                                       pending)) {
    onReply(nullptr, 0, pending);
  }
}

void BinaryMessenger::setMessageHandler(const std::string& channel, BinaryMessageHandler handler) {
  if (!handler) {
    messenger_->api->messenger_set_callback(messenger_, channel.c_str(), nullptr, nullptr);
    handlers_.erase(channel);
    return;
  }
  auto owned = std::make_unique<BinaryMessageHandler>(std::move(handler));
  // The new pointer is registered before the assignment below frees the old handler, so the
  // channel is not left pointing at a deleted one.
  messenger_->api->messenger_set_callback(messenger_, channel.c_str(), onMessage, owned.get());
  handlers_[channel] = std::move(owned);
}

}  // namespace quorvel::plugin
