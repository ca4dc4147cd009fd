#pragma once

#include <optional>
#include <span>
#include <string>

namespace libcore {

// The host name a connection's first bytes name: the server name of a TLS
// ClientHello, or the Host header of an HTTP/1 request (without its port).
// `complete`: false while more bytes could still change the answer (a
// ClientHello or request head cut short); the caller may read on and ask
// again. A name is returned only when it is a plausible host name.
struct SniffResult {
  std::optional<std::string> host;
  bool complete = true;
};
SniffResult sniffHost(std::span<const unsigned char> bytes);

}  // namespace libcore
