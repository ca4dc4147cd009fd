/*
 * Keeps settings in a JSON document in memory and saves whole snapshots of it in the background.
 * set, remove and clear change the document first and then call commit, which serialises it, gives
 * the snapshot a generation number and queues a job on the Writer's pool. The job writes the
 * newest snapshot, or returns the last result if its generation is already covered. Only the
 * Writer is shared with the pool thread; the document itself stays with the caller's thread.
 */
#include "preference_store.h"

#include "atomic_file.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

namespace quorvel {

// The disk side: one thread, newest snapshot wins. Each commit records the
// generation it needs; a write of a later snapshot satisfies earlier commits.
struct PreferenceStore::Writer {
  QThreadPool pool;
  // Guards the four fields below; it is not held during the disk write, so a new commit need not
  // wait for the disk.
  std::mutex mutex;
  QByteArray pending;
  quint64 pendingGeneration = 0;
  quint64 writtenGeneration = 0;
  bool lastOk = true;

  // With one thread the jobs run one at a time, which keeps two writes from overlapping while the
  // mutex is released.
  Writer() { pool.setMaxThreadCount(1); }

  bool writeUpTo(const QString& path, quint64 generation) {
    std::unique_lock lock(mutex);
    // If generations 1, 2 and 3 are queued before the first job runs, that job writes snapshot 3,
    // and the other two return its result here without touching the disk.
    if (writtenGeneration >= generation) return lastOk;
    QByteArray bytes = pending;
    // Taken under the same lock as the bytes, so the number matches the snapshot even if a commit
    // arrives during the write.
    quint64 taken = pendingGeneration;
    lock.unlock();
    bool ok = writeFileAtomically(path, bytes).isEmpty();
    lock.lock();
    // Set after a failed write as well, so the commits it covered report false and do not retry.
    writtenGeneration = taken;
    lastOk = ok;
    return ok;
  }
};

std::unique_ptr<PreferenceStore> PreferenceStore::open(const QString& path) {
  QFile file(path);
  if (!file.exists()) return std::unique_ptr<PreferenceStore>(new PreferenceStore(path, nlohmann::json::object()));
  if (!file.open(QIODevice::ReadOnly)) {
    throw PreferenceStoreError("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
  }
  QByteArray bytes = file.readAll();
  // The last argument turns parse exceptions off, so bad input, an empty file included, gives a
  // discarded value that is tested next.
  nlohmann::json document = nlohmann::json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
  if (document.is_discarded()) throw PreferenceStoreError("FormatException: " + path.toStdString() + " is not JSON");
  if (!document.is_object()) {
    throw PreferenceStoreError("FormatException: " + path.toStdString() + " does not hold a JSON object");
  }
  return std::unique_ptr<PreferenceStore>(new PreferenceStore(path, std::move(document)));
}

PreferenceStore::PreferenceStore(QString path, nlohmann::json document)
    : path_(std::move(path)), document_(std::move(document)), writer_(std::make_shared<Writer>()) {}

// Lets queued writes finish, so changes already committed are not lost when the store goes away.
PreferenceStore::~PreferenceStore() { writer_->pool.waitForDone(); }

bool PreferenceStore::contains(const QString& key) const { return document_.contains(key.toStdString()); }

QStringList PreferenceStore::keys() const {
  QStringList out;
  for (auto it = document_.begin(); it != document_.end(); ++it) out << QString::fromStdString(it.key());
  return out;
}

std::optional<PreferenceValue> PreferenceStore::get(const QString& key) const {
  auto it = document_.find(key.toStdString());
  if (it == document_.end()) return std::nullopt;
  const auto& v = *it;
  switch (v.type()) {
    case nlohmann::json::value_t::string: return QString::fromStdString(v.get<std::string>());
    case nlohmann::json::value_t::boolean: return v.get<bool>();
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned: return v.get<qint64>();
    case nlohmann::json::value_t::number_float: return v.get<double>();
    case nlohmann::json::value_t::array: {
      QStringList list;
      for (const auto& item : v) {
        if (!item.is_string()) throw PreferenceKindError("value of " + key.toStdString() + " is not a list of texts");
        list << QString::fromStdString(item.get<std::string>());
      }
      return list;
    }
    default: throw PreferenceKindError("value of " + key.toStdString() + " is of no supported kind");
  }
}

QCoro::Task<bool> PreferenceStore::set(const QString& key, PreferenceValue value) {
  // Creates a null entry when the key is new; one of the branches below then fills it.
  nlohmann::json& slot = document_[key.toStdString()];
  std::visit(
      [&slot](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, QString>) {
          slot = v.toStdString();
        } else if constexpr (std::is_same_v<V, QStringList>) {
          slot = nlohmann::json::array();
          for (const auto& s : v) slot.push_back(s.toStdString());
        } else {
          // bool, qint64 and double keep their own JSON types, so get returns the same kind: the
          // double 2.0 is saved as 2.0 and does not come back as an integer.
          slot = v;
        }
      },
      value);
  return commit();
}

QCoro::Task<bool> PreferenceStore::remove(const QString& key) {
  // An absent key leaves the document as it is, but a write is still queued.
  document_.erase(key.toStdString());
  return commit();
}

QCoro::Task<bool> PreferenceStore::clear() {
  document_ = nlohmann::json::object();
  return commit();
}

QCoro::Task<bool> PreferenceStore::commit() {
  quint64 generation;
  {
    std::lock_guard lock(writer_->mutex);
    // Serialised here so that the pool thread never reads document_. It replaces any snapshot not
    // yet taken.
    writer_->pending = QByteArray::fromStdString(document_.dump(2));
    generation = ++writer_->pendingGeneration;
  }
  // Local copies keep the job and the suspended coroutine independent of the store's members.
  auto writer = writer_;
  QString path = path_;
  // The job is bound to a local: g++ 12 destroys a capturing lambda written
  // inside a co_await expression twice.
  auto job = [writer, path, generation] { return writer->writeUpTo(path, generation); };
  QFuture<bool> written = QtConcurrent::run(&writer->pool, std::move(job));
  co_return co_await written;
}

}  // namespace quorvel
