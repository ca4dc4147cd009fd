// libFuzzer target: the node list of a region as the connect flow reads it.
//
// Input: the reply's data as JSON text, read with the app's JSON reader. An
// array's object elements become nodes through parseNodeItem (others are
// skipped); anything else is no node list. A node keeps its members through
// its JSON form (parseNodeItem(toJson()) gives it back), and its text form
// never depends on the node's key.

#include "app/features/home/models/node_item.h"
#include "orv_singbox_plugin/core/logger/logger_controller.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "node list: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  static const bool quiet = [] {
    // Entries that fail to read are logged; the lines are formatted, not printed.
    LoggerController::setConsolePrinter(std::make_unique<ConsolePrinter>([](const QString&) {}));
    return true;
  }();
  (void)quiet;
  const std::optional<Json> reply = parseJsonText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply || !reply->is_array()) return 0;
  for (const Json& entry : *reply) {
    const std::optional<Json> map = coerceJsonMap(entry);
    if (!map) continue;
    const std::optional<NodeItem> node = parseNodeItem(*map);
    if (!node) continue;
    if (parseNodeItem(node->toJson()) != node) fault("a node changes through its JSON form");
    NodeItem rekeyed = *node;
    rekeyed.wgKey = node->wgKey ? std::optional<QString>(QStringLiteral("another key")) : std::nullopt;
    if (rekeyed.toString() != node->toString()) fault("the text form shows the key");
  }
  return 0;
}
