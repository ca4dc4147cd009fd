#pragma once
// The object storage's upload token, signed here from the storage keys:
//
//   put policy      {"scope":"<bucket>:<key>","deadline":<unix seconds>}, compact,
//                   exactly these two members in this order
//   encoded policy  URL-safe Base64 of the policy (RFC 4648 "-" and "_", "="
//                   padding kept)
//   signature       HMAC-SHA1 of the encoded policy with the secret key, URL-safe
//                   Base64 as above
//   token           <access key>:<encoded signature>:<encoded policy>
//
// Gives nothing when the access key, secret key, bucket or key is empty, or the
// access key holds a ":" (the token could not be split again). The token is a
// credential: it goes into the upload request and nowhere else.

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

std::optional<QString> qiniuUploadToken(const QString& accessKey, const QString& secretKey, const QString& bucket,
                                        const QString& key, qint64 deadline);

// The token of an already encoded put policy: "<access key>:<encoded
// signature>:<encoded policy>" (the last two steps above).
QString qiniuSignedToken(const QString& accessKey, const QString& secretKey, const QByteArray& encodedPolicy);

// URL-safe Base64 with "=" padding, as every encoded part of the protocol is
// written (the object names of the multipart upload's paths too).
QByteArray qiniuUrlSafeBase64(const QByteArray& bytes);

}  // namespace quorvel
