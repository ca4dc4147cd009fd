#pragma once
// MethodChannel: named method calls over a BinaryMessenger, encoded with the
// StandardMethodCodec.
//
//   MethodChannel channel(messenger, "orv_singbox_plugin");
//   channel.setMethodCallHandler([](const MethodCall& call, std::unique_ptr<MethodResult> result) {
//     if (call.method == "ping") result->success("pong"); else result->notImplemented();
//   });
//   channel.invokeMethod("ping", {}, [](const MethodReply& reply) { ... });

#include "binary_messenger.h"

#include <memory>

namespace quorvel::plugin {

// The reply object of one incoming call; answers once (later answers are
// ignored). Destroyed without an answer, it replies "not implemented".
class MethodResult {
 public:
  explicit MethodResult(BinaryReply reply) : reply_(std::move(reply)) {}
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void success(const EncodableValue& value = EncodableValue());
  void error(const std::string& code, const std::string& message = {}, const EncodableValue& details = {});
  void notImplemented();

 private:
  void answer(const Bytes& bytes);
  BinaryReply reply_;
};

using MethodCallHandler = std::function<void(const MethodCall& call, std::unique_ptr<MethodResult> result)>;
// A reply that could not be decoded arrives as an error with code "decode".
using MethodReplyHandler = std::function<void(const MethodReply& reply)>;

class MethodChannel {
 public:
  MethodChannel(BinaryMessenger* messenger, std::string name,
                const StandardMethodCodec* codec = &StandardMethodCodec::instance())
      : messenger_(messenger), name_(std::move(name)), codec_(codec) {}

  const std::string& name() const { return name_; }
  void setMethodCallHandler(MethodCallHandler handler);
  void invokeMethod(const std::string& method, const EncodableValue& arguments, MethodReplyHandler onReply);

 private:
  BinaryMessenger* messenger_;
  std::string name_;
  const StandardMethodCodec* codec_;
};

}  // namespace quorvel::plugin
