#pragma once
// Lenient reading of JSON that arrives from the service or from stored files.
// These are the only rules the code base uses to read loosely typed values:
//
//   textForm(v)        the text form of any value: a string as it is, an
//                      integer in decimal, a fractional number in its shortest
//                      form with ".0" kept for whole values (1.0), true/false,
//                      "null", and arrays/objects as compact JSON.
//   coerceInt(v)       an integer as it is; a string holding a decimal integer
//                      (surrounding blanks allowed) parsed; anything else,
//                      fractional numbers included, gives nothing.
//   parseJsonText(t)   a text holding JSON: the decoded value, or nothing when
//                      the text is empty or does not decode.
//   jsonObjectFrom(v)  v itself when it is an object; when it is a string
//                      holding a JSON object, that object; else nothing.
//   jsonArrayFrom(v)   the same for arrays.
//   member(obj, key)   the member when obj is an object holding a non-null
//                      value under key, else nullptr.

#include <QString>

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

namespace quorvel {

using Json = nlohmann::ordered_json;

QString textForm(const Json& value);
std::optional<qint64> coerceInt(const Json& value);
std::optional<Json> parseJsonText(std::string_view text);
std::optional<Json> jsonObjectFrom(const Json& value);
std::optional<Json> jsonArrayFrom(const Json& value);
const Json* member(const Json& object, std::string_view key);

inline std::string toUtf8(const QString& s) { return s.toStdString(); }
inline QString fromUtf8(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace quorvel
