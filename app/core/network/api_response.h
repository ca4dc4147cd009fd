#pragma once
// ApiResponse: the service envelope as callers see it. A call succeeded when
// errorCode is 0 or 200; otherwise msg is what to show. Transport failures
// arrive as an ApiResponse too (errorCode = HTTP status, or -1 without one).

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QString>

#include <optional>

namespace quorvel {

struct ApiResponse {
  qint64 errorCode = 0;
  QString msg;
  std::optional<Json> data;   // decrypted and decoded payload; absent on failures
  std::optional<QString> alert;

  bool succeeded() const { return errorCode == 0 || errorCode == 200; }
  bool operator==(const ApiResponse&) const = default;
  // "ApiResponse<dynamic>(errorCode: 0, msg: ok, data: {...}, alert: null)"
  QString toString() const;
};

}  // namespace quorvel
