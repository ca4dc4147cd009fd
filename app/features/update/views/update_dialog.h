#pragma once
// UpdateDialog: a newer version is available.
//
// A blue header with a rocket, "发现新版本" and a "v<version>" chip, the change
// notes under "更新内容" when there are any (scrolling when long), and
// "立即更新", which opens the download address and leaves the dialog open. An
// optional update has a close button and closes on a tap outside; a forced
// one has neither and stays until the program ends. At most 65% of the
// window's height.
//
// Opening the address: one that is not an http(s) address shows "更新链接无效";
// the system's browser comes first; when it refuses, the embedded web view
// (when the caller gave one: `EmbeddedPage`, which a download there hands to
// the browser or the clipboard in turn); when there is none either, the
// address goes to the clipboard with "无法打开浏览器，已复制下载链接".
//
// The checks:
//   checkForUpdateAtStart(screen, update, opener, clipboard)  the dialog when
//       there is an update, nothing otherwise (also on any failure)
//   checkForUpdateNow(...)   the same, but "已是最新版本" when there is none
//       (for the profile menu)

#include "app/features/common/views/overlay_dialog.h"
#include "app/features/update/models/app_update_info.h"

#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class QPushButton;
class QToolButton;

namespace quorvel {

class AppUpdate;
class Clipboard;
class UrlOpener;

// Opens an address in the embedded web view; false when it cannot.
using EmbeddedPage = std::function<bool(const QUrl& url)>;

class UpdateDialog : public OverlayDialog {
  Q_OBJECT
 public:
  UpdateDialog(QWidget* screen, AppUpdateInfo info, UrlOpener& opener, Clipboard& clipboard,
               EmbeddedPage embedded = {});

  const AppUpdateInfo& info() const { return info_; }
  QPushButton* updateButton() const { return update_; }
  QToolButton* closeButton() const { return close_; }  // nullptr when forced
  bool showsChangelog() const { return showsChangelog_; }

  // "立即更新".
  void _openUrl();

 private:
  AppUpdateInfo info_;
  UrlOpener& opener_;
  Clipboard& clipboard_;
  EmbeddedPage embedded_;
  QPushButton* update_;
  QToolButton* close_ = nullptr;
  bool showsChangelog_ = false;
};

QCoro::Task<> checkForUpdateAtStart(QPointer<QWidget> screen, std::shared_ptr<AppUpdate> update, UrlOpener& opener,
                                    Clipboard& clipboard, EmbeddedPage embedded = {});
QCoro::Task<> checkForUpdateNow(QPointer<QWidget> screen, std::shared_ptr<AppUpdate> update, UrlOpener& opener,
                                Clipboard& clipboard, EmbeddedPage embedded = {});

}  // namespace quorvel
