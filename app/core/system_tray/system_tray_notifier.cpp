/*
 * Puts an icon in the system tray and turns its menu and clicks into calls on the window object
 * taken from the scope. Once the icon is shown, the window is told that a tray exists and is
 * handed a callback that hides the icon, so either side can take it down.
 */
#include "system_tray_notifier.h"

#include "app/core/window/window_notifier.h"
#include "orv_singbox_plugin/core/utils/detached.h"

#include <QMenu>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace quorvel {

SystemTrayNotifier::SystemTrayNotifier(AppScope& scope) : scope_(scope) {}

SystemTrayNotifier::~SystemTrayNotifier() { remove(); }

QCoro::Task<> SystemTrayNotifier::build() {
  if (icon_) co_return;
  // Thrown before anything is created, so icon_ stays null and a later call tries again.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) throw std::runtime_error("no system tray on this desktop");
  WindowNotifier& window = scope_.get<WindowNotifier>();
  icon_ = new QSystemTrayIcon(QIcon(QStringLiteral(":/assets/images/tray_icon.ico")), this);
  icon_->setToolTip(QStringLiteral("Quorvel"));
  // Held by menu_ because setContextMenu() does not take ownership of the menu.
  menu_ = std::make_unique<QMenu>();
  QAction* open = menu_->addAction(QStringLiteral("控制台"));
  QAction* separator = menu_->addSeparator();
  separator->setEnabled(false);
  QAction* quit = menu_->addAction(QStringLiteral("退出"));
  connect(open, &QAction::triggered, &window, [&window] { window.open(true); });
  connect(quit, &QAction::triggered, &window, [&window] { runDetached(window.quit()); });
  icon_->setContextMenu(menu_.get());
  connect(icon_, &QSystemTrayIcon::activated, &window, [&window](QSystemTrayIcon::ActivationReason reason) {
    if (reason == QSystemTrayIcon::Trigger) window.open(true);
  });
  icon_->show();
  window.setTrayPresent(true);
  window.setRemoveTrayIcon([this] { remove(); });
}

void SystemTrayNotifier::remove() {
  if (icon_) icon_->hide();
}

}  // namespace quorvel
