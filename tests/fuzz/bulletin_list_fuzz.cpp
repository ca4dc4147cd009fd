// libFuzzer target: the service's bulletin list.
//
// The input is a service reply, as fuzz_reply.h builds it. Checked:
//
//   readBulletins  a refusal carries the reply's msg; a list (or a text
//                  holding one) gives one bulletin per object element with a
//                  title or a content, in order, each read as
//                  BulletinItem::fromJson reads it alone; anything else is
//                  an empty list, never a failure
//   BulletinItem   never both title and content empty in a list; a publish
//                  time is a valid time whose date reads "yyyy-MM-dd"

#include "app/core/network/api_response.h"
#include "fuzz_reply.h"
#include "app/features/notifications/models/bulletin_item.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "bulletin list: %s\n", what);
  std::abort();
}

void checkItem(const quorvel::BulletinItem& item) {
  if (item.title.isEmpty() && item.content.isEmpty()) fault("a bulletin with nothing to show");
  if (item.publishTime) {
    if (!item.publishTime->isValid()) fault("an invalid publish time kept");
    const QString date = quorvel::bulletinDate(*item.publishTime);
    if (date.size() < 10 || date[4] != QLatin1Char('-') || date[date.size() - 3] != QLatin1Char('-')) {
      fault("a date not in yyyy-MM-dd");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::optional<ApiResponse> built = fuzz::replyFrom(data, size);
  if (!built) return 0;
  const ApiResponse& reply = *built;

  const auto read = readBulletins(reply);
  if (!reply.succeeded()) {
    if (read.ok() || read.error() != ReplyFailure::refused(reply.msg)) fault("a refusal read, or without its msg");
    return 0;
  }
  if (!read.ok()) fault("a list that was not refused failed");
  const QList<BulletinItem>& items = read.value();
  const std::optional<Json> list = reply.data ? jsonArrayFrom(*reply.data) : std::nullopt;
  if (!list) {
    if (!items.isEmpty()) fault("bulletins from data that holds no list");
    return 0;
  }
  qsizetype index = 0;
  for (const Json& element : *list) {
    if (!element.is_object()) continue;
    const BulletinItem alone = BulletinItem::fromJson(element);
    if (alone.title.isEmpty() && alone.content.isEmpty()) continue;
    if (index >= items.size()) fault("bulletins lost");
    if (items[index++] != alone) fault("a bulletin read otherwise in the list");
  }
  if (index != items.size()) fault("bulletins that no object gave");
  for (const BulletinItem& item : items) checkItem(item);
  return 0;
}
