/*
 * Answers the privilege question by asking the injected ElevationCheck; a std::exception from it
 * is logged and answered with true, while an exception of another type passes to the awaiting
 * caller.
 */
#include "connection_platform_source.h"

#include "../../../core/logger/logger.h"

#include <stdexcept>

namespace quorvel {

ConnectionPlatformSourceImpl::ConnectionPlatformSourceImpl(std::shared_ptr<const ElevationCheck> elevation)
    : elevation_(std::move(elevation)) {}

QCoro::Task<bool> ConnectionPlatformSourceImpl::checkPrivilege() {
  try {
    co_return elevation_->elevated();
  } catch (const std::exception& e) {
    Logger(QStringLiteral("ConnectionPlatformSourceImpl"))
        .warning(QStringLiteral("error checking privilege"), QString::fromStdString(e.what()));
    co_return true;
  }
}

}  // namespace quorvel
