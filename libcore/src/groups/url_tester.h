#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "asio/awaitable.hpp"
#include "io/destination.h"

namespace libcore {

class Outbound;

// An http:// or https:// URL split into what an HTTP request needs.
struct HttpUrl {
  std::string scheme;
  std::string host;
  std::uint16_t port = 80;
  std::string target = "/";  // path and query

  static std::optional<HttpUrl> parse(std::string_view text);
  Destination destination() const { return {host, port}; }
  std::string hostHeader() const;
};

// Measures the delay of one outbound: the time from opening a connection to
// the test URL through it until the status line of the answer arrives.
// Throws on failure (connection, time-out, not an HTTP answer).
asio::awaitable<int> measureDelay(Outbound& outbound, const HttpUrl& url,
                                  std::chrono::milliseconds timeout);

}  // namespace libcore
