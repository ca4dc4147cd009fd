#pragma once
// LinkParser: decides whether what the user or the application handed in is
// a subscription link, a deep link of a proxy client, or configuration
// content, and finds a name for it.
//
//   parse(text)     simple(text), else deep(text).
//   protocol(text)  never fails.

#include "profile_parser.h"

#include <optional>

namespace quorvel {

struct LinkResult {
  QString name;
  QString url;
  bool operator==(const LinkResult&) const = default;
};

struct ContentResult {
  QString content;
  QString name;
  bool operator==(const ContentResult&) const = default;
};

class LinkParser {
 public:
  // An http, https or ftp URL with a public host: its "name" query parameter
  // (or "") and its normalised text.
  static std::optional<LinkResult> simple(const QString& text);
  // The import links of proxy clients: clash/clashmeta://install-config,
  // sing-box://import-remote-profile, velmora://install-config,
  // velmora://install-sub (parameters "url" and "name") and
  // velmora://import/<url>#<name>.
  static std::optional<LinkResult> deep(const QString& text);
  static std::optional<LinkResult> parse(const QString& text);
  // The content and a name for it: the title of its header lines, else the
  // fragment (or protocol name) of its first proxy link, else "Unknown".
  static ContentResult protocol(const QString& text);
};

}  // namespace quorvel
