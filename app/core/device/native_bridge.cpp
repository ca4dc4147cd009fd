/*
 * Asks the host for the distribution channel over a method channel and provides the host's side
 * that answers. Both sides must use the same kChannel and the method name "getChannel".
 */
#include "native_bridge.h"

#include "orv_singbox_plugin/core/utils/async.h"
#include "platform/plugin_host/method_channel.h"

namespace quorvel {

namespace {
const QString kFallbackChannel = QStringLiteral("guanwang");
}

QCoro::Task<QString> NativeBridge::getChannel() {
  // Shared with the callback, which may run before or after the wait begins, so neither object
  // depends on the other's lifetime.
  auto done = std::make_shared<detail::RaceSignal>();
  auto channel = std::make_shared<QString>(kFallbackChannel);
  try {
    plugin::MethodChannel methods(&messenger_, kChannel);
    methods.invokeMethod("getChannel", plugin::EncodableValue(), [done, channel](const plugin::MethodReply& reply) {
      if (reply.kind == plugin::MethodReply::Kind::success && reply.result.text()) {
        *channel = QString::fromStdString(*reply.result.text());
      }
      done->finish();
    });
  } catch (...) {
    done->finish();
  }
  // The reply may already have come during invokeMethod; waiting then would miss the signal and
  // never end.
  if (!done->done) co_await qCoro(done.get(), &detail::RaceSignal::finished);
  co_return *channel;
}

void NativeBridge::answerChannel(plugin::BinaryMessenger& hostMessenger, std::optional<QString> channel) {
  // The MethodChannel object only installs the handler; the messenger keeps it.
  plugin::MethodChannel methods(&hostMessenger, kChannel);
  methods.setMethodCallHandler(
      [channel](const plugin::MethodCall& call, std::unique_ptr<plugin::MethodResult> result) {
        // Without a channel the call is answered as not implemented, and getChannel keeps its
        // fallback.
        if (call.method == "getChannel" && channel) {
          result->success(plugin::EncodableValue(channel->toStdString()));
        } else {
          result->notImplemented();
        }
      });
}

}  // namespace quorvel
