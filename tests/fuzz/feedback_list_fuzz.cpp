// libFuzzer target: the service's list of earlier feedback reports.
//
// The input is a service reply, as fuzz_reply.h builds it. Checked:
//
//   readFeedbackList  a refusal carries the reply's msg; a readable reply
//                     fails only for an element that is no object or broke a
//                     rule, naming it; otherwise one report per element, in
//                     order, whose status without a "status" member is 2 or 0
//                     by its reply
//   imageUrls         every address of every report is a non-empty text

#include "app/core/network/api_response.h"
#include "fuzz_reply.h"
#include "app/features/feedback/models/feedback_list_item.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "feedback list: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::optional<ApiResponse> built = fuzz::replyFrom(data, size);
  if (!built) return 0;
  const ApiResponse& reply = *built;

  const auto read = readFeedbackList(reply);
  if (!reply.succeeded()) {
    if (read.ok() || read.error() != ReplyFailure::refused(reply.msg)) fault("a refusal read, or without its msg");
    return 0;
  }
  const bool list = reply.data && reply.data->is_array();
  if (!read.ok()) {
    if (!list || read.error().kind != ReplyFailure::Kind::unreadable || read.error().message.isEmpty()) {
      fault("a readable reply failed without naming a broken report");
    }
    return 0;
  }
  if (!list) {
    if (!read.value().isEmpty()) fault("reports from data that is no list");
    return 0;
  }
  if (qsizetype(reply.data->size()) != read.value().size()) fault("reports lost or made up");
  qsizetype index = 0;
  for (const Json& element : *reply.data) {
    const FeedbackListItem& item = read.value()[index++];
    if (!member(element, "status")) {
      const Json* answer = member(element, "reply");
      const qint64 expected = answer && !textForm(*answer).isEmpty() ? 2 : 0;
      if (item.status != expected) fault("a report without status has the wrong one");
    }
    for (const QString& url : FeedbackListItem::imageUrls(item.imgUrl)) {
      if (url.isEmpty()) fault("an empty picture address");
    }
    (void)FeedbackListItem::statusLabel(item.status);
  }
  return 0;
}
