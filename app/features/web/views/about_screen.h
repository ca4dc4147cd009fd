#pragma once
// AboutScreen ("/about", "关于我们"): the application card (icon, name,
// "版本：V<version> (<build>)", the fixed description), "联系我们" (the
// customer-service and business e-mails, "—" when empty, and the official
// web site as a link) with "复制" on each ("已复制到剪贴板" for 2 s), and
// "法律信息" ("用户协议", "隐私政策": "查看" opens "/webview", or says
// "链接为空，稍后重试" when no address is configured). A spinner while the
// remote configuration loads; "加载失败: " and the error when it fails.

#include "app/features/update/models/app_config_model.h"

#include "orv_singbox_plugin/core/utils/app_scope.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace quorvel {

class Clipboard;
class InlineState;
class Router;
class UrlOpener;

class AboutScreen : public QWidget {
  Q_OBJECT
 public:
  AboutScreen(Router& router, AppScope& scope, UrlOpener& opener, Clipboard& clipboard, QWidget* parent = nullptr);

  InlineState* load() const { return load_; }
  QString versionText() const;
  // The "复制" of a contact row: 0 e-mail, 1 business, 2 web site.
  QPushButton* copyButton(int row) const { return copies_[row]; }
  QPushButton* siteLink() const { return site_; }
  // "查看" of 0 "用户协议", 1 "隐私政策".
  QPushButton* viewButton(int row) const { return views_[row]; }
  QString contactValue(int row) const;

 private:
  void fill(const std::optional<AppConfigModel>& config);
  void copy(const QString& text);
  void openLegal(const QString& label, const QString& address);

  Router& router_;
  AppScope& scope_;
  UrlOpener& opener_;
  Clipboard& clipboard_;
  InlineState* load_;
  QLabel* name_;
  QLabel* version_;
  QLabel* values_[3];
  QPushButton* copies_[3];
  QPushButton* site_;
  QPushButton* views_[2];
  std::optional<AppConfigModel> config_;
};

}  // namespace quorvel
