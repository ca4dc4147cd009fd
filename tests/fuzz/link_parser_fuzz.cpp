// libFuzzer target: what a person pastes or a deep link hands in when a
// profile is added, read as AddProfile reads it.
//
// Input: the text (UTF-8). LinkParser::parse finds a subscription link or a
// deep link of a proxy client; otherwise LinkParser::protocol takes the text
// as configuration content (Base64 or not) and names it from its header lines
// or its first proxy link.

#include "orv_singbox_plugin/features/profile/data/link_parser.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
  if (!LinkParser::parse(text)) (void)LinkParser::protocol(text);
  return 0;
}
