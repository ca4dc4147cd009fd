#pragma once
// readJson: a JSON text decoded straight into a Json value.
//
// It accepts and rejects exactly what nlohmann's own parser does (with
// exceptions off), and builds the same value: the same number types
// (non-negative integers unsigned, negative ones signed, fractions, exponents
// and integers beyond 64 bits as floating point), object members in text
// order with a repeated key keeping its first place and its last value, an
// optional UTF-8 byte order mark at the very start, strings checked as UTF-8.
// Like nlohmann's parser, a NUL byte after the value ends the text.
//
// One difference: containers nested deeper than kMaxJsonDepth do not decode
// (the reader is recursive; that bounds its stack use on hostile input).
//
// It is several times faster than nlohmann's parser on large texts: strings
// are copied in runs instead of byte by byte and no token buffer is kept.

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace quorvel {

using Json = nlohmann::ordered_json;

inline constexpr int kMaxJsonDepth = 512;

// The value of `text`, or nothing when it is not one JSON value (surrounded
// by blanks at most).
std::optional<Json> readJson(std::string_view text);

}  // namespace quorvel
