#pragma once
// The public address of a stored object: the domain, "/", then the key with
// each path segment percent-encoded (UTF-8; everything but RFC 3986's
// unreserved characters), so that a key holding "#", "?", "%", a space or
// characters outside ASCII still names the object. The key itself is stored
// as it is; only the address is encoded.
//
//   qiniuPublicAddress("https://files.example.com", "feedback/1/a b#1.png")
//     == "https://files.example.com/feedback/1/a%20b%231.png"

#include <QString>

namespace quorvel {

QString qiniuPublicAddress(const QString& domain, const QString& key);

}  // namespace quorvel
