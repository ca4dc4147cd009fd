#pragma once
// StandardMethodCodec: the host's encoding of method calls and their replies.
//
// Values: one type byte, then the payload (little-endian):
//   0 null, 1 true, 2 false, 4 int64 (8 bytes), 6 double (8 bytes),
//   7 text (size, UTF-8 bytes), 12 list (size, values), 13 map (size, pairs).
//   A size is one byte below 254; 254 then 2 bytes; 255 then 4 bytes.
// A call is the method name (a text value) followed by the arguments.
// A reply envelope is 0 + result, or 1 + code + message + details; an empty
// envelope means "not implemented".
// Decoding never trusts the input: anything malformed gives nothing.

#include "encodable_value.h"

#include <optional>

namespace quorvel::plugin {

using Bytes = std::vector<std::uint8_t>;

struct MethodCall {
  std::string method;
  EncodableValue arguments;
};

struct MethodError {
  std::string code;
  std::string message;
  EncodableValue details;
};

// The decoded reply: a success value, an error, or not implemented (empty).
struct MethodReply {
  enum class Kind { success, error, notImplemented } kind = Kind::notImplemented;
  EncodableValue result;
  MethodError error;
};

class StandardMethodCodec {
 public:
  static const StandardMethodCodec& instance();

  Bytes encodeValue(const EncodableValue& value) const;
  std::optional<EncodableValue> decodeValue(const std::uint8_t* data, size_t size) const;

  Bytes encodeMethodCall(const MethodCall& call) const;
  std::optional<MethodCall> decodeMethodCall(const std::uint8_t* data, size_t size) const;

  Bytes encodeSuccessEnvelope(const EncodableValue& result) const;
  Bytes encodeErrorEnvelope(const std::string& code, const std::string& message,
                            const EncodableValue& details) const;
  // An empty envelope decodes as not implemented; malformed bytes give nothing.
  std::optional<MethodReply> decodeEnvelope(const std::uint8_t* data, size_t size) const;
};

}  // namespace quorvel::plugin
