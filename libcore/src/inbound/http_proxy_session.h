#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "asio/awaitable.hpp"
#include "inbound/inbound_context.h"

namespace libcore {

// One HTTP proxy connection: CONNECT tunnels and plain requests in absolute
// form ("GET http://host/path HTTP/1.1"), forwarded with "Connection: close".
asio::awaitable<void> runHttpProxySession(ProxyStream& client, const InboundContext& context,
                                          std::uint64_t id, const std::string& source);

struct HttpRequestHead {
  std::string method;
  std::string target;
  std::string version;
  std::vector<std::pair<std::string, std::string>> headers;

  // Parses the head up to (not including) the blank line.
  static std::optional<HttpRequestHead> parse(std::string_view text);
  const std::string* header(std::string_view name) const;
};

// "host:port" or "[v6]:port" of a CONNECT request; nothing for a host longer
// than Destination::kMaxHostSize.
std::optional<Destination> parseAuthority(std::string_view text, std::uint16_t defaultPort);

}  // namespace libcore
