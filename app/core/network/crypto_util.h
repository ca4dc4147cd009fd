#pragma once
// CryptoUtil: the response key and initialisation vector of the service.
//
//   decrypt(text)  standard Base64 -> AES-128-CBC -> PKCS#7 unpadding -> UTF-8
//                  (malformed sequences become U+FFFD). Fails on invalid
//                  Base64, a length that is not a whole number of blocks, or
//                  bad padding.
//   encrypt(text)  the inverse (tests, benchmarks and tools).
//
// The key and vector are the UTF-8 bytes of the two 16-character settings.

#include "common/result/result.h"

#include <QByteArray>
#include <QString>

namespace quorvel {

class CryptoUtil {
 public:
  CryptoUtil(const QString& key, const QString& iv);

  Result<QString, QString> decrypt(const QString& text) const;
  Result<QString, QString> decrypt(const QByteArray& base64) const;
  // The plaintext bytes as they are (not yet decoded as UTF-8).
  Result<QByteArray, QString> decryptBytes(const QByteArray& base64) const;
  QString encrypt(const QString& plaintext) const;

 private:
  QByteArray key_;
  QByteArray iv_;
};

}  // namespace quorvel
