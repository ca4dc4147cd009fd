#pragma once
// The service reply that the list-reader fuzz targets build from their input.
//
// Byte 0: bits 0-1 the reply's code (0, 200, 401, 500), bit 2 whether the
// reply carries a msg ("服务繁忙"); the rest is the reply's data as JSON
// text, read with the app's JSON reader. Nothing for an empty input.

#include "app/core/network/api_response.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvel::fuzz {

inline std::optional<ApiResponse> replyFrom(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return std::nullopt;
  static const qint64 kCodes[] = {0, 200, 401, 500};
  ApiResponse reply;
  reply.errorCode = kCodes[data[0] & 3];
  reply.msg = (data[0] & 4) ? QStringLiteral("服务繁忙") : QString();
  reply.data = parseJsonText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
  return reply;
}

}  // namespace quorvel::fuzz
