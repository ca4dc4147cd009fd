#pragma once
// Validators of the option entries, also used to recognise subscription links.
//
//   isPort(n)      the decimal text of n is 1..65535 (no leading zeros).
//   isNotBlank(t)  t holds a character other than white space.
//   isUrl(t)       not blank, and t trimmed and lower-cased is an http, https
//                  or ftp URL whose host is a public IPv4 address or a domain
//                  name with a top-level part of at least two letters; private
//                  and loop-back IPv4 ranges are refused.

#include <QString>

namespace quorvel {

bool isPort(qint64 value);
bool isNotBlank(const QString& text);
bool isUrl(const QString& text);

}  // namespace quorvel
