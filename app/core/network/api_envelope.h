#pragma once
// The pure part of the service protocol: decrypting a response body in place
// and turning a response, or a failure, into an ApiResponse. No I/O here; the
// ApiClient feeds what the HTTP layer received.
//
// A response body is either text (as it arrived) or JSON (decoded on arrival
// when the reply declared a JSON content type, or rewritten by decryption).
// None of these functions throws, whatever the body holds.

#include "api_response.h"
#include "crypto_util.h"

#include <functional>
#include <optional>
#include <variant>

namespace quorvel {

using ResponseBody = std::variant<QString, Json>;

struct ReceivedResponse {
  int status = 0;
  QString reason;  // HTTP reason phrase, may be empty
  ResponseBody body = QString();
};

using DebugSink = std::function<void(const QString&)>;

// Decodes a raw reply body the way the HTTP layer does: JSON content types are
// decoded when they parse, everything else (and JSON that does not parse)
// stays text.
ResponseBody decodeReplyBody(const QByteArray& bytes, bool jsonContentType);

// Rewrites "data" of a 200 response with its decrypted payload. Every stop
// leaves the response unchanged and reports one line to `debug`.
void decryptResponse(ReceivedResponse& response, const CryptoUtil& crypto, const DebugSink& debug);

// The ApiResponse of a reply that the HTTP layer accepted (status 200-299).
ApiResponse parseResponse(const ReceivedResponse& response);
// The same, taking the payload out of `response` without copying it.
ApiResponse parseResponse(ReceivedResponse&& response);

// The ApiResponse of a failure: a status outside 200-299 (with its response),
// a time-out, a connection error or a cancellation (no response).
ApiResponse failureResponse(const std::optional<ReceivedResponse>& response, const QString& message);

}  // namespace quorvel
