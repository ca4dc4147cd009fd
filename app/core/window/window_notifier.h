#pragma once
// WindowNotifier: owns the one application window ("Quorvel", 395 x 740,
// fixed size, no maximize, centred).
//
//   open(focus)  shows the window, giving it the focus when asked;
//   close()      hides it (the close button does the same while a tray icon
//                can bring it back; without one it quits, so the window is
//                never lost);
//   quit()       aborts the core connection (at most 2 s; a failure is only a
//                warning), removes the tray icon, destroys the window and ends
//                the event loop.

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

namespace quorvel {

class WindowNotifier;

class MainWindow : public QWidget {
  Q_OBJECT
 public:
  explicit MainWindow(WindowNotifier& owner);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The first show writes "window shown" to the debug console (start-up timing).
  void showEvent(QShowEvent* event) override;

 private:
  WindowNotifier& owner_;
  bool shown_ = false;
};

class WindowNotifier : public QObject {
  Q_OBJECT
 public:
  static constexpr int width = 395;
  static constexpr int height = 740;

  explicit WindowNotifier(AppScope& scope);
  ~WindowNotifier() override;

  // The first build: title, size, limits; the when-ready step is queued.
  QCoro::Task<> build();
  void open(bool focus = true);
  void close();
  QCoro::Task<> quit();

  QWidget* window() const { return window_; }
  // Whether this start keeps the window hidden in the tray: the "silent_start"
  // preference or --minimized (StartRequest). Without a tray icon the window
  // is shown all the same, or it could never be reached.
  bool startsHidden();
  // Set by the tray once its icon is shown; decides what the close button does.
  void setTrayPresent(bool present) { trayPresent_ = present; }
  bool trayPresent() const { return trayPresent_; }
  // Whether quit() has begun.
  bool isQuitting() const { return quitting_; }
  // Called by quit before anything else; the connection layer installs it.
  void setAbortConnection(std::function<QCoro::Task<>()> abort) { abortConnection_ = std::move(abort); }
  void setRemoveTrayIcon(std::function<void()> remove) { removeTrayIcon_ = std::move(remove); }

 signals:
  void quitting();

 private:
  void whenReady();

  AppScope& scope_;
  QPointer<MainWindow> window_;
  bool trayPresent_ = false;
  bool quitting_ = false;
  std::function<QCoro::Task<>()> abortConnection_;
  std::function<void()> removeTrayIcon_;
};

}  // namespace quorvel
