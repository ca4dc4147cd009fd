/*
 * Loads a region list from the service and publishes loading, data or error as the holder's value.
 * Construction starts the first reload; every reload takes a new generation number, and only the
 * newest one may publish its result.
 */
#include "region_lists.h"

#include "app/core/network/api_client.h"

#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QPointer>

namespace quorvel {

RegionList::RegionList(ApiClient& api, RegionSource source) : api_(&api), source_(source) {
  // The pointer is passed as a parameter because a coroutine keeps its parameters, while captures
  // would vanish with the temporary lambda.
  runDetached([](QPointer<RegionList> self) -> QCoro::Task<> {
    if (self) co_await self->reload();
  }(this));
}

QCoro::Task<> RegionList::reload() {
  QPointer<RegionList> self(this);
  const quint64 generation = ++generation_;
  const RegionSource source = source_;
  ApiClient* api = api_;
  if (!value().isLoading()) setValue(RegionListValue::loading());
  Result<QList<Region>, QString> read = Result<QList<Region>, QString>::failure(QString());
  try {
    const QString path =
        source == RegionSource::all ? QStringLiteral("/api/region_list") : QStringLiteral("/api/region_list_free");
    ApiResponse response = co_await api->get(path);
    read = readRegionList(response, source);
  } catch (...) {
    read = Result<QList<Region>, QString>::failure(QString::fromStdString(errorText(std::current_exception())));
  }
  // The list may have been destroyed during the request, so self is tested before generation_ or
  // any other member is read.
  if (!self || generation != generation_) co_return;
  if (read.ok()) {
    setValue(RegionListValue::data(std::move(read).value()));
  } else {
    log_.warning(source == RegionSource::all ? QStringLiteral("loading all regions failed")
                                             : QStringLiteral("loading free regions failed"),
                 read.error());
    setValue(RegionListValue::error(read.error()));
  }
}

AllRegions::AllRegions(AppScope& scope) : AllRegions(scope.get<ApiClient>()) {}
FreeRegions::FreeRegions(AppScope& scope) : FreeRegions(scope.get<ApiClient>()) {}

}  // namespace quorvel
