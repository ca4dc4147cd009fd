/*
 * Stores the key and channel, overwriting earlier ones, and ignores the other platform's key.
 */
#include "analytics_client.h"

namespace quorvel {

void AnalyticsClient::init(const QString& appKey, const QString& otherPlatformKey, const QString& channel) {
  Q_UNUSED(otherPlatformKey);
  appKey_ = appKey;
  channel_ = channel;
  initialised_ = true;
}

}  // namespace quorvel
