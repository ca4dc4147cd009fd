// Fuzz target: any reply body through decryption and envelope parsing, with
// the HTTP status taken from the first input byte. Nothing may crash or throw.
#include "app/core/network/api_envelope.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  static const CryptoUtil crypto(QStringLiteral("DemoResponseKey1"), QStringLiteral("DemoResponseIv01"));
  if (size == 0) return 0;
  static const int statuses[] = {200, 200, 200, 201, 204, 401, 500, 299};
  const int status = statuses[data[0] % 8];
  const QByteArray body(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

  for (bool json : {true, false}) {
    ReceivedResponse response{status, QString(), decodeReplyBody(body, json)};
    decryptResponse(response, crypto, [](const QString&) {});
    ApiResponse parsed = status >= 200 && status <= 299 ? parseResponse(response) : failureResponse(response, {});
    (void)parsed.toString();
  }
  (void)crypto.decrypt(body);
  return 0;
}
