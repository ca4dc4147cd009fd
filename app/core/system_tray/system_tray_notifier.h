#pragma once
// SystemTrayNotifier: the tray icon ("Quorvel" tool tip) with its menu
// "控制台" (open the window), a separator and "退出" (quit). A left click on
// the icon opens and focuses the window. Without a system tray build() fails
// and the window stays the only way in.

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QObject>

#include <qcoro/qcorotask.h>

#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace quorvel {

class SystemTrayNotifier : public QObject {
  Q_OBJECT
 public:
  explicit SystemTrayNotifier(AppScope& scope);
  ~SystemTrayNotifier() override;

  // Throws when the desktop has no system tray.
  QCoro::Task<> build();
  QSystemTrayIcon* icon() const { return icon_; }
  QMenu* menu() const { return menu_.get(); }
  void remove();

 private:
  AppScope& scope_;
  QSystemTrayIcon* icon_ = nullptr;
  std::unique_ptr<QMenu> menu_;
};

}  // namespace quorvel
