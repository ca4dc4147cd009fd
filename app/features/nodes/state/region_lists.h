#pragma once
// The two region lists of the service: AllRegions (GET "/api/region_list")
// and FreeRegions (GET "/api/region_list_free"). Each starts loading when it
// is first used and keeps its list until reload(), which the node screen
// calls when it opens or the user retries.
//
// Value: loading, the regions in the service's order, or the failure text
// (the reply's msg, "获取全部线路失败" / "获取免费线路失败", or the request's
// error). A reload made while one runs wins: the earlier answer is dropped.
//
// Process-lifetime: scope.get<AllRegions>(), scope.get<FreeRegions>().

#include "app/features/nodes/models/region.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/async_value.h"
#include "orv_singbox_plugin/core/utils/state_holder.h"

#include <qcoro/qcorotask.h>

namespace quorvel {

class ApiClient;

using RegionListValue = AsyncValue<QList<Region>>;

class RegionList : public StateHolder<RegionListValue> {
 public:
  RegionSource source() const { return source_; }
  QCoro::Task<> reload();

 protected:
  // Starts loading at once.
  RegionList(ApiClient& api, RegionSource source);

 private:
  ApiClient* api_;
  RegionSource source_;
  quint64 generation_ = 0;
  Logger log_{QStringLiteral("RegionList")};
};

class AllRegions : public RegionList {
 public:
  explicit AllRegions(AppScope& scope);
  explicit AllRegions(ApiClient& api) : RegionList(api, RegionSource::all) {}
};

class FreeRegions : public RegionList {
 public:
  explicit FreeRegions(AppScope& scope);
  explicit FreeRegions(ApiClient& api) : RegionList(api, RegionSource::free) {}
};

}  // namespace quorvel
