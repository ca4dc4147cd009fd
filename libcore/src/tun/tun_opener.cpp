#include <stdexcept>

#include "proxy_engine.h"
#include "tun/tun_device.h"

namespace libcore {

OpenedTun openTunThroughHelper(asio::any_io_executor, const TunSettings&, const std::string&) {
  throw std::runtime_error("the tunnel helper is not available");
}

void cleanUpTunAfterCrash(const std::string&) {}

}  // namespace libcore
