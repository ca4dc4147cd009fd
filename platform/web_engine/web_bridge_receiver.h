#pragma once
// WebBridgeReceiver: the object a page's bridge posts to over the web
// channel. It hands every message on; the page decides whether to take it.

#include <QObject>
#include <QString>

#include <functional>

namespace quorvel {

class WebBridgeReceiver : public QObject {
  Q_OBJECT
 public:
  explicit WebBridgeReceiver(std::function<void(const QString&)> onMessage, QObject* parent = nullptr)
      : QObject(parent), onMessage_(std::move(onMessage)) {}

  Q_INVOKABLE void post(const QString& message) { onMessage_(message); }

 private:
  std::function<void(const QString&)> onMessage_;
};

}  // namespace quorvel
