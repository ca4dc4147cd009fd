#pragma once
// AppActivation: tells when the application becomes active again (the user
// comes back to the window, for example from a payment page in the browser).

#include <QObject>

namespace quorvel {

class AppActivation : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

 signals:
  // The application went from inactive (or hidden) to active.
  void activated();
};

// Follows QGuiApplication::applicationStateChanged.
class SystemAppActivation : public AppActivation {
  Q_OBJECT
 public:
  explicit SystemAppActivation(QObject* parent = nullptr);

 private:
  bool active_ = false;
};

}  // namespace quorvel
