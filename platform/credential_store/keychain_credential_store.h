#pragma once
// KeychainCredentialStore: CredentialStore over QtKeychain (Windows
// Credential Manager, macOS Keychain, Secret Service / KWallet on Linux).
// The jobs are awaited on the UI loop; nothing blocks. QtKeychain's
// plain-text fallback is never enabled.

#include "credential_store.h"

namespace quorvel {

class KeychainCredentialStore : public CredentialStore {
 public:
  // `service` names the application's entries in the OS store.
  explicit KeychainCredentialStore(QString service = QStringLiteral("Quorvel"));

  QCoro::Task<ReadResult> read(QString key) override;
  QCoro::Task<WriteResult> write(QString key, QString secret) override;
  QCoro::Task<WriteResult> remove(QString key) override;

 private:
  QString service_;
};

}  // namespace quorvel
