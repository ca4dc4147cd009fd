#pragma once
// The "network" start-up stage: configures the ApiClient from the deployment
// settings, the device identity and the distribution channel.

#include "orv_singbox_plugin/core/utils/app_scope.h"

namespace quorvel {

struct PublicParams;

// "app_key", "platform" ("windows"), "device_id" (or "default_device_id"),
// "device_name"; "ad_channel" is read from DistributionChannel per request.
PublicParams buildPublicParams(AppScope& scope);
void configureApiClient(AppScope& scope);

}  // namespace quorvel
