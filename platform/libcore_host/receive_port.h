#pragma once
// Receive ports: numbered mailboxes through which the proxy core (from its own
// threads) sends texts to the app. The core is handed libcoreHostApi(); each
// text posted to a port is delivered on the UI thread as ReceivePort::message,
// in posting order. Posting to a closed or unknown port returns 0 and drops the
// text.

#include <QObject>
#include <QString>

#include <cstdint>

struct LibcoreHostApi;

namespace quorvel {

class ReceivePort : public QObject {
  Q_OBJECT
 public:
  // Opens a port with a fresh number; it closes when destroyed.
  explicit ReceivePort(QString name, QObject* parent = nullptr);
  ~ReceivePort() override;

  qint64 number() const { return number_; }
  const QString& name() const { return name_; }
  void close();
  bool isOpen() const { return open_; }

  // What the host API does for the core: queue text for port `number`.
  // Returns false when no such port is open. Any thread.
  static bool post(qint64 number, const QByteArray& utf8Text);

 signals:
  void message(const QString& text);

 private:
  qint64 number_;
  QString name_;
  bool open_ = true;
};

// The host API handed to the core's setupOnce (lives for the process).
LibcoreHostApi* libcoreHostApi();

}  // namespace quorvel
