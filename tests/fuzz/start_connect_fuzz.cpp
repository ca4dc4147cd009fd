// libFuzzer target: the service's answer to a node registration
// ("/api/start_connect") as the connect flow reads it.
//
// Input: the reply's data as JSON text, read with the app's JSON reader. An
// object goes through StartConnectResponse::fromJson, which gives the answer
// or refuses it with std::invalid_argument naming the member; a number no
// qint64 holds is refused. An answer keeps its members through its JSON form,
// and its text form never shows the key.

#include "app/features/home/models/start_connect_response.h"
#include "app/features/home/models/node_item.h"

#include <cstddef>
#include <cstdint>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "start_connect answer: %s\n", what);
  std::abort();
}

bool beyondQint64(const quorvel::Json* value) {
  if (!value) return false;
  if (value->is_number_unsigned()) return value->get<quint64>() > quint64(INT64_MAX);
  if (!value->is_number_float()) return false;
  const double d = value->get<double>();
  return !(d >= -9223372036854775808.0 && d < 9223372036854775808.0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const std::optional<Json> reply = parseJsonText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!reply) return 0;
  const std::optional<Json> answer = coerceJsonMap(*reply);
  if (!answer) return 0;
  StartConnectResponse read;
  try {
    read = StartConnectResponse::fromJson(*answer);
  } catch (const std::invalid_argument&) {
    return 0;
  }
  if (beyondQint64(member(*answer, "conn_port")) || beyondQint64(member(*answer, "connect_id"))) {
    fault("accepted a number no qint64 holds");
  }
  StartConnectResponse again;
  try {
    again = StartConnectResponse::fromJson(read.toJson());
  } catch (const std::invalid_argument&) {
    fault("refuses its own JSON form");
  }
  if (again != read) fault("an answer changes through its JSON form");
  StartConnectResponse rekeyed = read;
  rekeyed.wgKey = QStringLiteral("another key");
  if (rekeyed.toString() != read.toString()) fault("the text form shows the key");
  return 0;
}
