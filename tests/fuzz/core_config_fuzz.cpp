// libFuzzer target: a configuration document and an option record into the
// core, through its C entry points as the app calls them, then as far along
// the start path as it goes without a socket.
//
// The input is "<option record> NUL <document>", or only the document (the
// options then are the defaults, as before the app's first record).
// changeConfigOptions takes the record; the document is written to a file and
// parse() validates it into another. Every result is a UTF-8 text. A document
// parse() accepts is a fixed point (what it wrote validates and would be
// written the same again) without null members (the engine would read null as
// a value of the member's type), and the engine builds its outbounds and
// router from it with the accepted options, as start() does before it binds
// the mixed port; the router then routes a few connections.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>

#include "box_logger.h"
#include "config/config_validator.h"
#include "config/core_options.h"
#include "groups/delay_store.h"
#include "libcore.h"
#include "outbound/outbound.h"
#include "outbound/outbound_set.h"
#include "route/router.h"

using namespace libcore;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "core config: %s\n", what.c_str());
  std::abort();
}

// Well-formed UTF-8: no overlong forms, surrogates or code points past U+10FFFF.
bool validUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    unsigned char low = 0x80, high = 0xbf;  // the bounds of the second byte
    if (c < 0x80) {
      extra = 0;
    } else if (c >= 0xc2 && c <= 0xdf) {
      extra = 1;
    } else if (c >= 0xe0 && c <= 0xef) {
      extra = 2;
      if (c == 0xe0) low = 0xa0;
      if (c == 0xed) high = 0x9f;
    } else if (c >= 0xf0 && c <= 0xf4) {
      extra = 3;
      if (c == 0xf0) low = 0x90;
      if (c == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (k == 1 ? (next < low || next > high) : (next & 0xc0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string checked(const char* call, const char* result) {
  if (!result) fault(std::string(call) + " gave a null result");
  const std::string text(result);
  if (!validUtf8(text)) fault(std::string(call) + " gave a result that is not UTF-8");
  return text;
}

struct Files {
  Files() {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    dir = base / ("core_config_fuzz." + std::to_string(::getpid()));
    fs::create_directories(dir);
    input = (dir / "input.json").string();
    output = (dir / "configs" / "output.json").string();
  }
  ~Files() {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  fs::path dir;
  std::string input, output;
};

bool hasNullMember(const Json& value) {
  if (value.is_object()) {
    for (const auto& [key, member] : value.items()) {
      if (member.is_null() || hasNullMember(member)) return true;
    }
  } else if (value.is_array()) {
    for (const Json& item : value) {
      if (hasNullMember(item)) return true;
    }
  }
  return false;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeAll(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string parseFile(const std::string& target, const std::string& source) {
  std::string to = target;
  std::string from = source;
  return checked("parse", parse(to.data(), from.data(), 0));
}

// What ProxyEngine::start builds before it binds: the outbounds and the router.
void buildEngine(const Json& document, const CoreOptions& options) {
  try {
    DelayStore delays;
    OutboundSet outbounds(document, delays);
    Router router(document, options, outbounds);
    // The long name: a backtracking matcher would take years over "(a|a)*b" on it, which the
    // time limit per input (cmake/QuorvelFuzzing.cmake) turns into a finding.
    const std::string longHost = std::string(56, 'a') + ".com";
    for (const std::string& host : {std::string("example.com"), std::string("www.example.cn"),
                                    std::string("10.0.0.1"), std::string("93.184.216.34"),
                                    std::string("::1"), longHost}) {
      for (bool udp : {false, true}) {
        RouteRequest request{Destination{host, 443}, udp, "mixed-in"};
        if (!router.route(request)) fault(std::string("no outbound for ") + host);
      }
    }
  } catch (const std::exception& error) {
    fault(std::string("a document parse() accepts does not build: ") + error.what());
  }
}

}  // namespace

// The region's GeoIP databases are opened once per process and kept
// (route/region_matcher.cpp); once their cache is destroyed at exit,
// LeakSanitizer would count them as lost.
extern "C" const char* __lsan_default_suppressions() { return "leak:GeoIP_open\n"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Files files;
  static const CoreOptions defaults = CoreOptions::defaults();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t split = input.find('\0');
  const std::string_view document =
      split == std::string_view::npos ? input : input.substr(split + 1);

  CoreOptions options = defaults;
  if (split != std::string_view::npos) {
    std::string record(input.substr(0, split));
    const std::string changed = checked("changeConfigOptions", changeConfigOptions(record.data()));
    // changeConfigOptions sets the log level of the record; nothing is logged here.
    BoxLogger::instance().setLevel(LogLevel::Panic);
    if (changed.empty()) {
      try {
        options = CoreOptions::fromJsonText(record);
      } catch (const std::exception& error) {
        fault(std::string("an accepted option record fails to read: ") + error.what());
      }
    }
  }

  writeAll(files.input, document);
  if (!parseFile(files.output, files.input).empty()) return 0;
  const std::string written = readAll(files.output);
  // parse() writes the validated document as dump(2) and a line end.
  Json normalised;
  try {
    normalised = ConfigValidator::validateText(written);
  } catch (const std::exception& error) {
    fault(std::string("parse() refuses what it wrote: ") + error.what());
  }
  if (normalised.dump(2) + '\n' != written) fault("parsing the written document changes it");
  if (hasNullMember(normalised)) fault("the written document keeps a null member");
  buildEngine(normalised, options);
  return 0;
}
