#include "receive_port.h"

#include "libcore/include/libcore.h"

#include <QMetaObject>
#include <QPointer>

#include <atomic>
#include <mutex>
#include <unordered_map>

namespace quorvel {

namespace {

struct Registry {
  std::mutex mutex;
  std::unordered_map<qint64, ReceivePort*> ports;
  std::atomic<qint64> next{1};
};

Registry& registry() {
  static Registry* r = new Registry();  // ports may be posted to until exit
  return *r;
}

int hostPost(void*, int64_t port, const char* utf8Text) {
  return ReceivePort::post(port, QByteArray(utf8Text ? utf8Text : "")) ? 1 : 0;
}

}  // namespace

ReceivePort::ReceivePort(QString name, QObject* parent)
    : QObject(parent), number_(registry().next++), name_(std::move(name)) {
  std::lock_guard lock(registry().mutex);
  registry().ports.emplace(number_, this);
}

ReceivePort::~ReceivePort() { close(); }

void ReceivePort::close() {
  if (!open_) return;
  open_ = false;
  std::lock_guard lock(registry().mutex);
  registry().ports.erase(number_);
}

bool ReceivePort::post(qint64 number, const QByteArray& utf8Text) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.ports.find(number);
  if (it == r.ports.end()) return false;
  // Queued calls to one receiver run in the order they were queued; a port
  // destroyed before delivery drops them with itself.
  ReceivePort* port = it->second;
  QString text = QString::fromUtf8(utf8Text);
  QMetaObject::invokeMethod(
      port,
      [port, text] {
        if (port->isOpen()) emit port->message(text);
      },
      Qt::QueuedConnection);
  return true;
}

LibcoreHostApi* libcoreHostApi() {
  static LibcoreHostApi api{1, nullptr, &hostPost};
  return &api;
}

}  // namespace quorvel
