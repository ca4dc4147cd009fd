#pragma once
// MemoryCredentialStore: a CredentialStore kept in a map, for tests. With
// `available` false every operation answers `unavailable`, like a machine
// without an OS credential store.

#include "credential_store.h"

#include <map>

namespace quorvel {

class MemoryCredentialStore : public CredentialStore {
 public:
  explicit MemoryCredentialStore(bool available = true) : available_(available) {}

  QCoro::Task<ReadResult> read(QString key) override {
    ++reads;
    if (!available_) co_return ReadResult{Status::unavailable, {}, QStringLiteral("no credential store")};
    auto it = entries.find(key);
    if (it == entries.end()) co_return ReadResult{Status::notFound, {}, {}};
    co_return ReadResult{Status::ok, it->second, {}};
  }
  QCoro::Task<WriteResult> write(QString key, QString secret) override {
    if (!available_) co_return WriteResult{Status::unavailable, QStringLiteral("no credential store")};
    entries[key] = secret;
    co_return WriteResult{};
  }
  QCoro::Task<WriteResult> remove(QString key) override {
    if (!available_) co_return WriteResult{Status::unavailable, QStringLiteral("no credential store")};
    entries.erase(key);
    co_return WriteResult{};
  }

  std::map<QString, QString> entries;
  int reads = 0;

 private:
  bool available_;
};

}  // namespace quorvel
