/*
 * Turns JSON text into values and checks objects member by member, reporting faults as
 * ValidationError. A caller gets a value from parseJsonText(), wraps an object in ObjectReader,
 * asks for members by key and calls finish() last. The typed accessors share find(), which marks a
 * member as known; finish() then refuses what was left unmarked. Type and range faults go through
 * failAt() with a path built by memberPath() or indexPath(), so nested readers report the full
 * place as long as they are given their parent's path.
 */
#include "config/json_checker.h"

#include <algorithm>

#include "common/json/json_reader.h"

namespace libcore {
namespace {

// Other keys, the empty one included, are quoted in paths, so a dot inside a key cannot be taken
// for a step to a child member.
bool plainKey(std::string_view key) {
  return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '-';
  });
}

}  // namespace

// With parent "dns", the key "port" gives dns.port and the key "a b" gives dns["a b"]; dump()
// supplies the quotes and escapes. At the root, where parent is empty, a plain key stands without
// a leading dot.
std::string memberPath(const std::string& parent, std::string_view key) {
  if (!plainKey(key)) return parent + "[" + Json(std::string(key)).dump() + "]";
  if (parent.empty()) return std::string(key);
  return parent + "." + std::string(key);
}

std::string indexPath(const std::string& parent, std::size_t index) {
  return parent + "[" + std::to_string(index) + "]";
}

// An empty path means the root value, so the problem then stands alone without a colon in front.
void failAt(const std::string& path, std::string_view problem) {
  if (path.empty()) throw ValidationError(std::string(problem));
  throw ValidationError(path + ": " + std::string(problem));
}

// Whole and fractional numbers are told apart because type_name() calls both "number", which would
// make "expected integer, got number" the text for either.
std::string typeName(const Json& value) {
  if (value.is_number_integer()) return "integer";
  if (value.is_number_float()) return "number";
  return value.type_name();
}

// The reader keeps a reference to the value, which must outlive it and must not gain or lose
// members meanwhile: the marks in _known are matched to members by position.
ObjectReader::ObjectReader(const Json& value, std::string path)
    : _value(value), _path(std::move(path)) {
  if (!_value.is_object()) failAt(_path, "expected object, got " + typeName(_value));
  _known.resize(_value.size());
}

const Json* ObjectReader::find(std::string_view key) {
  const auto it = _value.find(key);
  if (it == _value.end()) return nullptr;
  // The mark is set before the null test, so a member that is present but null reads as absent and
  // still passes finish().
  _known[static_cast<std::size_t>(std::distance(_value.begin(), it))] = true;
  if (it->is_null()) return nullptr;
  return &*it;
}

// Looks without marking: a key tested here and never read by an accessor is still refused by
// finish().
bool ObjectReader::has(std::string_view key) {
  const auto it = _value.find(key);
  return it != _value.end() && !it->is_null();
}

std::optional<std::string> ObjectReader::string(std::string_view key) {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_string()) failAt(pathOf(key), "expected string, got " + typeName(*value));
  return value->get<std::string>();
}

// Null is reported as missing too, while an empty text is accepted.
std::string ObjectReader::requiredString(std::string_view key) {
  auto value = string(key);
  if (!value) failAt(pathOf(key), "missing");
  return *value;
}

std::optional<std::int64_t> ObjectReader::integer(std::string_view key, std::int64_t min,
                                                  std::int64_t max) {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  // Numbers above INT64_MAX are stored unsigned and must be refused before the conversion below,
  // which would wrap them: 9223372036854775808 would turn negative. A value such as 1.0 is a float
  // and is refused as well.
  if (!value->is_number_integer() ||
      (value->is_number_unsigned() && value->get<std::uint64_t>() > INT64_MAX)) {
    failAt(pathOf(key), "expected integer, got " + typeName(*value));
  }
  const auto number = value->get<std::int64_t>();
  // Both bounds are inclusive: with 0 and 65535, 65535 passes and 65536 fails.
  if (number < min || number > max) {
    failAt(pathOf(key), "must be between " + std::to_string(min) + " and " + std::to_string(max) +
                            ", got " + std::to_string(number));
  }
  return number;
}

std::int64_t ObjectReader::requiredInteger(std::string_view key, std::int64_t min,
                                           std::int64_t max) {
  auto value = integer(key, min, max);
  if (!value) failAt(pathOf(key), "missing");
  return *value;
}

std::optional<bool> ObjectReader::boolean(std::string_view key) {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) failAt(pathOf(key), "expected boolean, got " + typeName(*value));
  return value->get<bool>();
}

const Json* ObjectReader::object(std::string_view key) {
  const Json* value = find(key);
  if (value && !value->is_object()) {
    failAt(pathOf(key), "expected object, got " + typeName(*value));
  }
  return value;
}

const Json* ObjectReader::array(std::string_view key) {
  const Json* value = find(key);
  if (value && !value->is_array()) failAt(pathOf(key), "expected array, got " + typeName(*value));
  return value;
}

// An absent or null member gives no list, whereas [] gives an empty one, so callers can tell the
// two apart.
std::optional<std::vector<std::string>> ObjectReader::stringList(std::string_view key) {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  // A lone text becomes a list of one: "a" reads the same as ["a"].
  if (value->is_string()) return std::vector<std::string>{value->get<std::string>()};
  if (!value->is_array()) {
    failAt(pathOf(key), "expected string or array of strings, got " + typeName(*value));
  }
  std::vector<std::string> result;
  for (std::size_t i = 0; i < value->size(); ++i) {
    const Json& item = (*value)[i];
    // Null is not skipped inside an array. A null third item of "domains" fails with a path ending
    // in domains[2].
    if (!item.is_string()) {
      failAt(indexPath(pathOf(key), i), "expected string, got " + typeName(item));
    }
    result.push_back(item.get<std::string>());
  }
  return result;
}

std::optional<std::string> ObjectReader::stringOrInteger(std::string_view key) {
  const Json* value = find(key);
  if (!value) return std::nullopt;
  if (value->is_string()) return value->get<std::string>();
  // The integer is handed on as decimal text, so 300 and "300" look alike to the caller.
  if (value->is_number_integer()) return std::to_string(value->get<std::int64_t>());
  failAt(pathOf(key), "expected string or integer, got " + typeName(*value));
}

const Json* ObjectReader::any(std::string_view key) { return find(key); }

// The result of find() is dropped on purpose; its mark is what keeps finish() from refusing these
// keys.
void ObjectReader::ignore(std::initializer_list<std::string_view> keys) {
  for (auto key : keys) find(key);
}

// Call this after the last accessor, since a member read later would still be unmarked here. The
// first unmarked member in document order is the one reported.
void ObjectReader::finish() const {
  std::size_t index = 0;
  for (auto it = _value.begin(); it != _value.end(); ++it, ++index) {
    if (!_known[index]) failAt(memberPath(_path, it.key()), "unknown member");
  }
}

std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset) {
  offset = std::min(offset, text.size());
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return {line, column};
}

namespace {

// Whether containers in `text` open deeper than the reader decodes. Brackets
// inside strings do not count; the text need not be well-formed.
bool nestedTooDeep(std::string_view text) {
  int depth = 0;
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // The byte after a backslash is skipped, so an escaped quote does not end the string and
      // expose the brackets that follow it.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '[' || c == '{') {
      if (++depth > quorvel::kMaxJsonDepth) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

// The length of the well-formed UTF-8 sequence at text[at], or 0.
std::size_t utf8Sequence(std::string_view text, std::size_t at) {
  const auto c = static_cast<unsigned char>(text[at]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // the range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3;
    // These four lead bytes narrow the second byte: E0 and F0 to shut out overlong forms, ED to
    // shut out surrogates, F4 to stay within U+10FFFF. E0 80 80 therefore yields 0.
    if (c == 0xe0) low = 0xa0;
    if (c == 0xed) high = 0x9f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4;
    if (c == 0xf0) low = 0x90;
    if (c == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is malformed; testing this first keeps the loop
  // below inside the text.
  if (text.size() - at < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[at + k]);
    if (k == 1 ? next < low || next > high : (next & 0xc0) != 0x80) return 0;
  }
  return length;
}

// Error texts are UTF-8 (the C entry points promise it), while the parser's
// detail quotes the bytes it stopped at: bytes that are no UTF-8 become \xNN.
std::string utf8Text(std::string_view text) {
  std::string result;
  for (std::size_t at = 0; at < text.size();) {
    if (const std::size_t length = utf8Sequence(text, at)) {
      result.append(text.substr(at, length));
      at += length;
    } else {
      static constexpr char kHex[] = "0123456789ABCDEF";
      // One byte is consumed per failure, so a valid character right after a bad byte survives.
      // The byte FF becomes the four characters \xFF.
      const auto c = static_cast<unsigned char>(text[at++]);
      result += "\\x";
      result += kHex[c >> 4];
      result += kHex[c & 0xf];
    }
  }
  return result;
}

}  // namespace

Json parseJsonText(std::string_view text) {
  // The reader builds the same value several times faster; nlohmann's parser
  // runs only for a text the reader refuses, to name the place of the fault.
  // A text nested deeper than the reader goes is refused outright: nlohmann's
  // value would be dumped recursively later, and hostile depth overflows the
  // stack of the worker thread.
  if (auto value = quorvel::readJson(text)) return std::move(*value);
  // This scan must come before nlohmann's parser, which would otherwise accept the deep text and
  // return it.
  if (nestedTooDeep(text)) {
    throw ValidationError("invalid JSON: nested deeper than " + std::to_string(quorvel::kMaxJsonDepth) + " levels");
  }
  try {
    // If nlohmann accepts a text the reader refused, its value is the result.
    return Json::parse(text);
  } catch (const Json::parse_error& error) {
    // nlohmann reports the offset one past the offending byte.
    const std::size_t offset = error.byte > 0 ? error.byte - 1 : 0;
    const auto [line, column] = lineAndColumn(text, offset);
    std::string detail = error.what();
    // The library's text starts with its own error id and position, ending at the first colon and
    // space. Cutting there avoids giving the position twice.
    if (const auto pos = detail.find(": "); pos != std::string::npos) {
      detail = detail.substr(pos + 2);
    }
    throw ValidationError("invalid JSON at line " + std::to_string(line) + ", column " +
                          std::to_string(column) + ": " + utf8Text(detail));
  }
}

}  // namespace libcore
