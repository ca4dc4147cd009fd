/*
 * Runs the main window from creation to the end of the program. build creates it hidden and queues
 * whenReady, which centres it and decides whether it is shown; from then on open and close show
 * and hide it. Closing the window leads to hiding when there is a tray icon and to quit otherwise.
 * quitting_ marks the point of no return, after which the window is not shown again.
 */
#include "window_notifier.h"

#include "app/core/theme/app_theme.h"
#include "app/core/window/start_request.h"

#include "orv_singbox_plugin/core/utils/detached.h"
#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/preferences/preferences.h"
#include "orv_singbox_plugin/core/utils/async.h"
#include "platform/debug_console/debug_console.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>

namespace quorvel {

MainWindow::MainWindow(WindowNotifier& owner) : QWidget(nullptr), owner_(owner) {
  setObjectName(QStringLiteral("MainWindow"));
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, AppTheme::lightTheme().background);
  setPalette(p);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The event is refused in both cases, so that Qt does not close the window itself; the owner
  // hides it or starts the quit.
  event->ignore();
  if (owner_.trayPresent()) {
    owner_.close();
  } else {
    runDetached(owner_.quit());
  }
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again each time the window returns from the tray; only the first is reported.
  if (shown_) return;
  shown_ = true;
  debugPrint(QStringLiteral("window shown"));
}

WindowNotifier::WindowNotifier(AppScope& scope) : scope_(scope) {}

// The window is created without a parent, so nothing else in Qt's object tree would delete it.
WindowNotifier::~WindowNotifier() { delete window_.data(); }

QCoro::Task<> WindowNotifier::build() {
  if (window_) co_return;
  window_ = new MainWindow(*this);
  // Runs once control is back in the event loop, so after the window setup below. Tied to this
  // object, the call is dropped if the notifier is gone by then.
  QTimer::singleShot(0, this, [this] { whenReady(); });
  window_->setWindowTitle(QStringLiteral("Quorvel"));
  window_->resize(width, height);
  window_->setMinimumSize(width, height);
  window_->setFixedSize(width, height);  // not resizable
  window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);  // not maximizable
  co_return;
}

void WindowNotifier::whenReady() {
  if (!window_ || quitting_) return;
  window_->setWindowState(window_->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
  window_->resize(width, height);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area = screen->availableGeometry();
    window_->move(area.center() - QPoint(width / 2, height / 2));
  }
  // Without a tray icon a hidden start is overridden, since there would be no icon to bring the
  // window back with.
  if (!startsHidden() || !trayPresent_) open(true);
}

bool WindowNotifier::startsHidden() {
  return scope_.get<Preferences>().silentStart().value() || scope_.get<StartRequest>().minimized;
}

void WindowNotifier::open(bool focus) {
  if (!window_ || quitting_) return;
  window_->show();
  if (focus) {
    window_->raise();
    window_->activateWindow();
  }
}

void WindowNotifier::close() {
  if (window_) window_->hide();
}

QCoro::Task<> WindowNotifier::quit() {
  // A second request while the first still waits returns at once, so the steps below run a single
  // time.
  if (quitting_) co_return;
  quitting_ = true;
  emit quitting();
  QPointer<WindowNotifier> self(this);
  if (abortConnection_) {
    try {
      // The wait is limited to two seconds, and whatever is thrown is only logged: a failing
      // connection must not keep the program from ending.
      co_await withTimeout(abortConnection_(), std::chrono::seconds(2));
    } catch (...) {
      Logger(QStringLiteral("WindowNotifier"))
          .warning(QStringLiteral("error aborting connection on quit"),
                   QString::fromStdString(errorText(std::current_exception())));
    }
  }
  // The notifier may have been destroyed during the wait, so no member may be touched before this
  // check.
  if (!self) co_return;
  if (removeTrayIcon_) removeTrayIcon_();
  // Goes before quit() because closeEvent refuses every close: where quit() first asks open
  // windows to close, a remaining window could hold it up.
  delete window_.data();
  QCoreApplication::quit();
}

}  // namespace quorvel
