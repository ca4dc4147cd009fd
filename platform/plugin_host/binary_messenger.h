#pragma once
// BinaryMessenger: the C++ side of a messenger handle. Plug-ins and the host
// use it alike: send bytes on a channel and get one reply, or handle the
// messages that arrive on a channel.

#include "plugin_host_api.h"
#include "standard_method_codec.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quorvel::plugin {

using BinaryReply = std::function<void(const std::uint8_t* data, size_t size)>;
using BinaryMessageHandler = std::function<void(const std::uint8_t* data, size_t size, BinaryReply reply)>;

class BinaryMessenger {
 public:
  explicit BinaryMessenger(QuorvelMessengerRef messenger) : messenger_(messenger) {}
  ~BinaryMessenger();
  BinaryMessenger(const BinaryMessenger&) = delete;
  BinaryMessenger& operator=(const BinaryMessenger&) = delete;

  // `reply` runs exactly once; an empty reply means no answer.
  void send(const std::string& channel, const Bytes& message, BinaryReply reply) const;
  // An empty handler removes the channel's handler.
  void setMessageHandler(const std::string& channel, BinaryMessageHandler handler);

 private:
  QuorvelMessengerRef messenger_;
  std::map<std::string, std::unique_ptr<BinaryMessageHandler>> handlers_;
};

}  // namespace quorvel::plugin
