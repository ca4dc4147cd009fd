#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace libcore {

using Json = nlohmann::ordered_json;

// A validation failure; the text is "<json path>: <problem>".
class ValidationError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string memberPath(const std::string& parent, std::string_view key);
std::string indexPath(const std::string& parent, std::size_t index);
[[noreturn]] void failAt(const std::string& path, std::string_view problem);
std::string typeName(const Json& value);

// Typed reading of one JSON object with path-carrying errors. Every accessor
// marks its key as known; finish() rejects members nobody asked for. A null
// member counts as absent.
class ObjectReader {
 public:
  ObjectReader(const Json& value, std::string path);

  const std::string& path() const { return _path; }
  std::string pathOf(std::string_view key) const { return memberPath(_path, key); }
  bool has(std::string_view key);

  std::optional<std::string> string(std::string_view key);
  std::string requiredString(std::string_view key);
  std::optional<std::int64_t> integer(std::string_view key, std::int64_t min = INT64_MIN,
                                      std::int64_t max = INT64_MAX);
  std::int64_t requiredInteger(std::string_view key, std::int64_t min = INT64_MIN,
                               std::int64_t max = INT64_MAX);
  std::optional<bool> boolean(std::string_view key);
  const Json* object(std::string_view key);
  const Json* array(std::string_view key);
  // A text or an array of texts (the form many list members allow).
  std::optional<std::vector<std::string>> stringList(std::string_view key);
  // A member that is either a text or an integer (durations, for example).
  std::optional<std::string> stringOrInteger(std::string_view key);
  // The raw member, for members with a shape of their own.
  const Json* any(std::string_view key);
  // Known members whose content is not checked.
  void ignore(std::initializer_list<std::string_view> keys);

  // Rejects members that no accessor asked for.
  void finish() const;

 private:
  const Json* find(std::string_view key);

  const Json& _value;
  std::string _path;
  // One mark per member of _value, in member order: asked for by an accessor.
  std::vector<bool> _known;
};

// The line and column (1-based) of a byte offset in text.
std::pair<std::size_t, std::size_t> lineAndColumn(std::string_view text, std::size_t offset);

// Parses JSON text; errors read "invalid JSON at line L, column C: <detail>".
Json parseJsonText(std::string_view text);

}  // namespace libcore
