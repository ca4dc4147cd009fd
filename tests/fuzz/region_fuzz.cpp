// libFuzzer target: the region lists and the stored region selection.
//
// Byte 0: bit 0 the list (all or free), bits 1-2 the reply's code (0, 200,
// 401, 500); the rest is the reply's data as JSON text, read with the app's
// JSON reader. readRegionList gives the regions or the failure text; every
// region survives its stored form (fromStoredJson(toStoredJson().dump()) is
// the same region, not auto-selected). The same text is also read as a
// stored selection, as it comes back from the preferences.

#include "app/core/network/api_response.h"
#include "app/features/nodes/models/region.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "region: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  if (size < 1) return 0;
  static const qint64 kCodes[] = {0, 200, 401, 500};
  const RegionSource source = (data[0] & 1) ? RegionSource::free : RegionSource::all;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  ApiResponse reply;
  reply.errorCode = kCodes[(data[0] >> 1) & 3];
  reply.msg = reply.succeeded() ? QStringLiteral("ok") : QString();
  reply.data = parseJsonText(text);
  const Result<QList<Region>, QString> read = readRegionList(reply, source);
  if (!read.ok()) {
    if (reply.succeeded() || read.error().isEmpty()) fault("a failure without its text");
    return 0;
  }
  for (const Region& region : read.value()) {
    Region expected = region;
    expected.isAutoSelected = false;
    const std::optional<Region> stored = Region::fromStoredJson(QString::fromStdString(region.toStoredJson().dump()));
    if (!stored) fault("a region's stored form does not read back");
    if (*stored != expected) fault("a region changes through its stored form");
  }

  if (const std::optional<Region> stored = Region::fromStoredJson(fromUtf8(text))) {
    (void)QString::fromStdString(stored->toStoredJson().dump());
  }
  return 0;
}
