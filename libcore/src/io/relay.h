#pragma once

#include "asio/awaitable.hpp"
#include "io/proxy_stream.h"

namespace libcore {

// Copies bytes both ways until both sides have finished sending. The end of
// one direction is passed on as a half close; an error in either direction
// ends both (the exception propagates, the caller closes the streams).
asio::awaitable<void> relay(ProxyStream& client, ProxyStream& remote);

}  // namespace libcore
