/*
 * Builds a signed upload token: the policy is written as JSON, encoded, signed, and joined to the
 * access key and signature.
 */
#include "qiniu_upload_token.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>

namespace quorvel {

QByteArray qiniuUrlSafeBase64(const QByteArray& bytes) { return bytes.toBase64(QByteArray::Base64UrlEncoding); }

std::optional<QString> qiniuUploadToken(const QString& accessKey, const QString& secretKey, const QString& bucket,
                                        const QString& key, qint64 deadline) {
  // Checked before signing; a ":" in the bucket or key does no harm, because both end up inside
  // the Base64 policy.
  if (accessKey.isEmpty() || secretKey.isEmpty() || bucket.isEmpty() || key.isEmpty() ||
      accessKey.contains(QLatin1Char(':'))) {
    return std::nullopt;
  }
  Json policy = Json::object();
  policy["scope"] = toUtf8(bucket + QLatin1Char(':') + key);
  policy["deadline"] = deadline;
  return qiniuSignedToken(accessKey, secretKey, qiniuUrlSafeBase64(QByteArray::fromStdString(policy.dump())));
}

QString qiniuSignedToken(const QString& accessKey, const QString& secretKey, const QByteArray& encodedPolicy) {
  // The signature covers the encoded policy, the same bytes that end the token, and not the raw
  // JSON.
  const QByteArray signature =
      QMessageAuthenticationCode::hash(encodedPolicy, secretKey.toUtf8(), QCryptographicHash::Sha1);
  return accessKey + QLatin1Char(':') + QString::fromLatin1(qiniuUrlSafeBase64(signature)) + QLatin1Char(':') +
         QString::fromLatin1(encodedPolicy);
}

}  // namespace quorvel
