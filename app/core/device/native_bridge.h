#pragma once
// NativeBridge: asks the desktop host for the distribution channel over the
// method channel "com.quorvel/native" ("getChannel", no arguments). A text
// reply is returned unchanged; no reply, any other reply or a failure gives
// "guanwang". Never fails.

#include "platform/plugin_host/binary_messenger.h"

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace quorvel {

class NativeBridge {
 public:
  static constexpr const char* kChannel = "com.quorvel/native";

  explicit NativeBridge(plugin::BinaryMessenger& messenger) : messenger_(messenger) {}

  QCoro::Task<QString> getChannel();

  // The host's side: answers "getChannel" with `channel`; without one the
  // host gives no answer.
  static void answerChannel(plugin::BinaryMessenger& hostMessenger, std::optional<QString> channel);

 private:
  plugin::BinaryMessenger& messenger_;
};

}  // namespace quorvel
