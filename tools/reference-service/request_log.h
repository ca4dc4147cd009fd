#pragma once
// RequestLog: the requests quorvel-service received (method, path, headers,
// body), oldest first, as GET /__admin/requests lists them. It holds no
// credential:
//
// - "Authorization" (and "Proxy-Authorization") keep their scheme; a bearer
//   token shows only as a fingerprint, the first 8 hex digits of its SHA-256
//   ("Bearer <masked sha256:1a2b3c4d>"), so a test can tell which of its
//   tokens was sent; any other credential, "Cookie" and "X-Admin-Key" read
//   "<masked>".
// - In a JSON body, every member (at any depth) whose name holds "pwd",
//   "passw", "secret" or "token", or is "code" (the one-time codes of
//   sign-in, sign-up and password reset), reads "<masked>"; the body is then
//   stored re-serialised, otherwise as it came. Other bodies are stored as
//   they came: the service reads nothing but JSON.
//
// Only the last kLimit requests are kept, and a body longer than kBodyLimit
// bytes is cut there (at a UTF-8 character boundary), marked with
// "body_cut": true and "body_bytes" (its full size).

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>

namespace quorvel::service {

class RequestLog {
 public:
  using Json = nlohmann::ordered_json;

  static constexpr std::size_t kLimit = 500;
  static constexpr std::size_t kBodyLimit = 16 * 1024;

  void add(const httplib::Request& req);
  Json list() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::deque<Json> entries_;
};

}  // namespace quorvel::service
