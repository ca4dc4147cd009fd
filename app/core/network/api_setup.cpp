/*
 * Gathers the deployment settings, the device identity and the distribution channel from the scope
 * and hands them to the shared ApiClient in a single setup call.
 */
#include "api_setup.h"

#include "api_client.h"

#include "app/core/device/device_info.h"
#include "app/core/device/distribution_channel.h"
#include "orv_singbox_plugin/core/model/deployment_settings.h"

namespace quorvel {

PublicParams buildPublicParams(AppScope& scope) {
  const auto& settings = scope.get<DeploymentSettings>();
  DeviceInfo& device = scope.get<DeviceInfo>();
  PublicParams params;
  params.values[QStringLiteral("app_key")] = settings.appKey;
  params.values[QStringLiteral("platform")] = QStringLiteral("windows");
  params.values[QStringLiteral("device_id")] = device.deviceId().value_or(QStringLiteral("default_device_id"));
  params.values[QStringLiteral("device_name")] = device.deviceName();
  DistributionChannel* channel = &scope.get<DistributionChannel>();
  // The callback holds a pointer and not the value, so the channel is looked up when the callback
  // runs. The DistributionChannel in the scope must therefore outlive every copy of these
  // parameters.
  params.adChannel = [channel]() { return channel->value(); };
  return params;
}

void configureApiClient(AppScope& scope) {
  const auto& settings = scope.get<DeploymentSettings>();
  auto crypto = std::make_shared<const CryptoUtil>(settings.responseKey, settings.responseIv);
  scope.get<ApiClient>().setup(std::move(crypto), buildPublicParams(scope), settings.serviceBaseUrl,
                               settings.signingSecret);
}

}  // namespace quorvel
