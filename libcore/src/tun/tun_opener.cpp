/*
 * Opens the tunnel device by way of a separate helper program and passes a leftover record file
 * back to that helper for clean-up. The helper must be found and usable before a session is
 * requested.
 */
#include <filesystem>
#include <stdexcept>

#include "tun/ip_packet.h"
#include "tun/tun_device.h"
#include "tun/tun_helper_client.h"
#include "tun/tun_inbound.h"

namespace libcore {

OpenedTun openTunDevice(asio::any_io_executor executor, const TunSettings& settings,
                               const std::string& record) {
  const std::string helper = tunHelperPath();
  if (helper.empty()) throw std::runtime_error("the tunnel helper quorvel-tun-helper is not installed beside the core");
  std::string why;
  if (!tunHelperUsable(helper, &why)) {
    throw std::runtime_error("the tunnel helper has no network administration right (" + why + ")");
  }
  TunRequest request;
  request.address = ipv4Text(settings.address) + "/" + std::to_string(settings.prefix);
  request.mtu = settings.mtu;
  request.autoRoute = settings.autoRoute;
  request.strictRoute = settings.strictRoute;
  std::shared_ptr<TunSession> session = openTun(helper, request, record);
  OpenedTun opened;
  opened.device = makeDescriptorTunDevice(std::move(executor), session->releaseFd(),
                                          static_cast<std::size_t>(settings.mtu));
  opened.egress = session->egress();
  // A negative index becomes 0 before the cast; -1 would otherwise turn into the largest unsigned
  // value.
  opened.egressIndex = static_cast<unsigned>(std::max(0, session->egressIndex()));
  // Moved last, since the descriptor and both egress values are read through session, which is
  // null afterwards.
  opened.keep = std::move(session);
  return opened;
}

void cleanUpTunAfterCrash(const std::string& record) {
  std::error_code error;
  // With an error code exists() does not throw: a path that cannot be checked counts as no record.
  if (!std::filesystem::exists(record, error)) return;
  cleanUpTunRecord(tunHelperPath(), record);
}

}  // namespace libcore
