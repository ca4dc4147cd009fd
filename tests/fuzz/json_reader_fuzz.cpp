// Fuzz target: readJson against nlohmann's parser on any text. Both must
// refuse, or both must give the same value with the same number types and
// member order; the only allowed difference is nesting beyond kMaxJsonDepth,
// which readJson refuses.
#include "common/json/json_reader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

using quorvel::Json;

bool sameShape(const Json& a, const Json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!sameShape(a[i], b[i])) return false;
    }
  }
  if (a.is_object()) {
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
      if (x.key() != y.key() || !sameShape(x.value(), y.value())) return false;
    }
  }
  return true;
}

int depthOf(const Json& value) {
  if (!value.is_structured()) return 0;
  int deepest = 0;
  for (const Json& item : value) deepest = std::max(deepest, depthOf(item));
  return deepest + 1;
}

[[noreturn]] void mismatch(const char* what) {
  std::fprintf(stderr, "readJson and nlohmann disagree: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const Json reference = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  const std::optional<Json> read = quorvel::readJson(text);
  if (reference.is_discarded()) {
    if (read) mismatch("accepted a text nlohmann refuses");
    return 0;
  }
  if (!read) {
    if (depthOf(reference) > quorvel::kMaxJsonDepth) return 0;
    mismatch("refused a text nlohmann accepts");
  }
  if (read->dump() != reference.dump()) mismatch("different values");
  if (!sameShape(*read, reference)) mismatch("different number types or member order");
  return 0;
}
