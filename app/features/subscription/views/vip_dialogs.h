#pragma once
// The two VIP dialogs.
//
// VipInfoDialog: the privileges of one tier (SVIP or VIP) as the remote
// configuration lists them under "SVIP" / "VIP": each an object with "icon",
// "title" and "description"; no items while the configuration loads, when it
// failed, or when the entry is not a list. A tap outside closes it.
//
// VipRechargeDialog: why VIP time is needed (the caller's message), three
// fixed privileges, "立即充值" (closes, then goes to "/subscription") and
// "稍后再说" (only closes). A tap outside does not close it.

#include "app/features/common/views/overlay_dialog.h"

#include "orv_singbox_plugin/core/utils/json_lenient.h"

#include <memory>

class QPushButton;
class QVBoxLayout;

namespace quorvel {

class AppConfig;
class Router;

class VipInfoDialog : public OverlayDialog {
  Q_OBJECT
 public:
  VipInfoDialog(QWidget* screen, bool svipTier, std::shared_ptr<AppConfig> config);

  bool svipTier() const { return svip_; }
  // The titles of the privileges shown.
  QStringList itemTitles() const;
  // The Material icon drawn for a privilege's icon text.
  static QString iconFor(const QString& name);
  // The privileges of a tier from a privilege map (empty unless a list).
  static Json privilegesOf(const Json& privilegeMap, bool svipTier);

 private:
  void fill();

  bool svip_;
  std::shared_ptr<AppConfig> config_;
  QVBoxLayout* items_;
  QStringList titles_;
};

class VipRechargeDialog : public OverlayDialog {
  Q_OBJECT
 public:
  VipRechargeDialog(QWidget* screen, Router& router, const QString& message);

  QString message() const { return message_; }
  QPushButton* rechargeButton() const { return recharge_; }
  QPushButton* laterButton() const { return later_; }

 private:
  QString message_;
  QPushButton* recharge_;
  QPushButton* later_;
};

}  // namespace quorvel
