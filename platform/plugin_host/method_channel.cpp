/*
 * Translates between bytes on one named channel and method calls. An incoming message is decoded
 * and passed to the handler with a MethodResult that owns the reply function; an outgoing call is
 * encoded, and its answer is decoded before onReply sees it. The closures capture the codec and
 * not the channel object, so they may outlive the MethodChannel but not the codec.
 */
#include "method_channel.h"

namespace quorvel::plugin {

// Does nothing when an answer was already given, because reply_ is empty by then.
MethodResult::~MethodResult() { notImplemented(); }

void MethodResult::answer(const Bytes& bytes) {
  if (!reply_) return;
  // Emptied before the call, so an answer attempted from inside reply finds nothing left to run.
  BinaryReply reply = std::move(reply_);
  reply_ = nullptr;
  reply(bytes.data(), bytes.size());
}

void MethodResult::success(const EncodableValue& value) {
  answer(StandardMethodCodec::instance().encodeSuccessEnvelope(value));
}

void MethodResult::error(const std::string& code, const std::string& message, const EncodableValue& details) {
  answer(StandardMethodCodec::instance().encodeErrorEnvelope(code, message, details));
}

// Sends zero bytes with no envelope around them, which sets this answer apart from an encoded
// success or error.
void MethodResult::notImplemented() { answer({}); }

void MethodChannel::setMethodCallHandler(MethodCallHandler handler) {
  if (!handler) {
    messenger_->setMessageHandler(name_, nullptr);
    return;
  }
  const StandardMethodCodec* codec = codec_;
  messenger_->setMessageHandler(
      name_, [codec, handler = std::move(handler)](const std::uint8_t* data, size_t size, BinaryReply reply) {
        auto result = std::make_unique<MethodResult>(std::move(reply));
        std::optional<MethodCall> call = codec->decodeMethodCall(data, size);
        // The handler is not run for bytes that do not decode; the caller gets an error envelope
        // instead.
        if (!call) {
          result->error("decode", "the method call could not be decoded");
          return;
        }
        handler(*call, std::move(result));
      });
}

void MethodChannel::invokeMethod(const std::string& method, const EncodableValue& arguments,
                                 MethodReplyHandler onReply) {
  const StandardMethodCodec* codec = codec_;
  messenger_->send(name_, codec->encodeMethodCall(MethodCall{method, arguments}),
                   [codec, onReply = std::move(onReply)](const std::uint8_t* data, size_t size) {
                     if (!onReply) return;
                     std::optional<MethodReply> reply = codec->decodeEnvelope(data, size);
                     if (!reply) {
                       MethodReply bad;
                       bad.kind = MethodReply::Kind::error;
                       bad.error.code = "decode";
                       bad.error.message = "the reply could not be decoded";
                       onReply(bad);
                       return;
                     }
                     onReply(*reply);
                   });
}

}  // namespace quorvel::plugin
