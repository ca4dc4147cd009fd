/*
 * Runs each read, write or remove as one QtKeychain job, suspends the coroutine until the job has
 * finished, and maps its error to a Status. The calling coroutine owns the job throughout, so its
 * error and text can still be read after run() returns.
 */
#include "keychain_credential_store.h"

#include <qt6keychain/keychain.h>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace quorvel {

namespace {

// Deletion waits for the event loop because the coroutine may resume inside the job's own finished
// signal, where a direct delete would destroy the object that is still emitting.
struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};

template <typename J>
using JobPtr = std::unique_ptr<J, LaterDeleter>;

CredentialStore::Status statusOf(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoError:
      return CredentialStore::Status::ok;
    case QKeychain::EntryNotFound:
      return CredentialStore::Status::notFound;
    // Both errors mean that there is no store to talk to; other errors, such as denied access,
    // come from a store that exists and count as failed.
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
      return CredentialStore::Status::unavailable;
    default:
      return CredentialStore::Status::failed;
  }
}

// Starts the job and waits for its finished signal on the event loop.
QCoro::Task<> run(QKeychain::Job* job) {
  // A job deletes itself after finishing by default, which would clash with JobPtr's ownership and
  // with reading the result afterwards.
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  // The wait is set up before start(), so that a job finishing early does not signal before anyone
  // listens.
  auto finished = qCoro(job, &QKeychain::Job::finished);
  job->start();
  co_await std::move(finished);
}

}  // namespace

KeychainCredentialStore::KeychainCredentialStore(QString service) : service_(std::move(service)) {}

QCoro::Task<CredentialStore::ReadResult> KeychainCredentialStore::read(QString key) {
  JobPtr<QKeychain::ReadPasswordJob> job(new QKeychain::ReadPasswordJob(service_));
  job->setKey(key);
  co_await run(job.get());
  ReadResult result;
  result.status = statusOf(job->error());
  if (result.status == Status::ok) {
    result.secret = job->textData();
  } else if (result.status != Status::notFound) {
    result.error = job->errorString();
  }
  co_return result;
}

QCoro::Task<CredentialStore::WriteResult> KeychainCredentialStore::write(QString key, QString secret) {
  JobPtr<QKeychain::WritePasswordJob> job(new QKeychain::WritePasswordJob(service_));
  job->setKey(key);
  job->setTextData(secret);
  co_await run(job.get());
  WriteResult result{statusOf(job->error()), {}};
  if (result.status != Status::ok) result.error = job->errorString();
  co_return result;
}

QCoro::Task<CredentialStore::WriteResult> KeychainCredentialStore::remove(QString key) {
  JobPtr<QKeychain::DeletePasswordJob> job(new QKeychain::DeletePasswordJob(service_));
  job->setKey(key);
  co_await run(job.get());
  WriteResult result{statusOf(job->error()), {}};
  // Changed before the error check below, so a missing key also comes back without an error text.
  if (result.status == Status::notFound) result.status = Status::ok;
  if (result.status != Status::ok) result.error = job->errorString();
  co_return result;
}

}  // namespace quorvel
