/*
 * Turns application state changes into activated(), sent only on a step from another state to
 * active.
 */
#include "app_activation.h"

#include <QGuiApplication>

namespace quorvel {

SystemAppActivation::SystemAppActivation(QObject* parent) : AppActivation(parent) {
  // Starting from the present state avoids a signal for an application that is already active.
  active_ = QGuiApplication::applicationState() == Qt::ApplicationActive;
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    const bool active = state == Qt::ApplicationActive;
    if (active && !active_) emit activated();
    active_ = active;
  });
}

}  // namespace quorvel
