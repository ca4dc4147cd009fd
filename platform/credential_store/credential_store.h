#pragma once
// CredentialStore: secrets kept by the operating system (the session token),
// one text per key. Every operation is asynchronous and reports its outcome
// as a value; none raises.
//
//   KeychainCredentialStore   the OS credential store through QtKeychain
//   MemoryCredentialStore     an in-process map (tests)
//
// `unavailable` means there is no credential store on this machine at all
// (for example no Secret Service on a Linux desktop); callers then keep the
// secret in memory for the run.

#include <QString>

#include <qcoro/qcorotask.h>

namespace quorvel {

class CredentialStore {
 public:
  enum class Status { ok, notFound, unavailable, failed };

  struct ReadResult {
    Status status = Status::notFound;
    QString secret;  // only with ok
    QString error;   // the store's description of a failure (never the secret)
  };
  struct WriteResult {
    Status status = Status::ok;
    QString error;
  };

  virtual ~CredentialStore() = default;

  virtual QCoro::Task<ReadResult> read(QString key) = 0;
  virtual QCoro::Task<WriteResult> write(QString key, QString secret) = 0;
  // Removing a key that is not there is a success.
  virtual QCoro::Task<WriteResult> remove(QString key) = 0;
};

}  // namespace quorvel
