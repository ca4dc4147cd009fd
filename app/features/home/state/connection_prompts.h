#pragma once
// ConnectionPrompts: what the connect flow shows the user. Every prompt names
// the screen the flow started from; ScreenPrompts shows it over the topmost
// screen instead (the user may have navigated on), falling back to the
// starting screen, and skips it when neither is shown.
//
//   notice(screen, text, ms)   replaces the current notice
//   topUp(screen, message)     the membership top-up dialog; completes when closed
//   alert(screen, text)        "温馨提示" with "仍然连接" / "切换到专线"
//   error(screen, message)     the connection error dialog "连接失败"
//   tunUnavailable(screen)     the error dialog of TUN mode refused for want of
//                              the tunnel helper's privilege: "无法使用 TUN 模式"
//                              with "知道了"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

namespace quorvel {

class Router;

class ConnectionPrompts {
 public:
  enum class AlertChoice { connectAnyway, switchToDedicated, none };

  virtual ~ConnectionPrompts() = default;
  virtual void notice(QWidget* screen, const QString& text, int durationMs) = 0;
  virtual QCoro::Task<> topUp(QWidget* screen, const QString& message) = 0;
  virtual QCoro::Task<AlertChoice> alert(QWidget* screen, const QString& text) = 0;
  virtual void error(QWidget* screen, const QString& message) = 0;
  virtual void tunUnavailable(QWidget* screen) = 0;
};

class ScreenPrompts : public ConnectionPrompts {
 public:
  explicit ScreenPrompts(Router& router);

  void notice(QWidget* screen, const QString& text, int durationMs) override;
  QCoro::Task<> topUp(QWidget* screen, const QString& message) override;
  QCoro::Task<AlertChoice> alert(QWidget* screen, const QString& text) override;
  void error(QWidget* screen, const QString& message) override;
  void tunUnavailable(QWidget* screen) override;

  // The screen a prompt goes to, or nullptr.
  QWidget* target(QWidget* screen) const;

 private:
  QPointer<Router> router_;
};

}  // namespace quorvel
