/*
 * Shows the update dialog and runs the two checks that can open it. Both checks await
 * askQuietly(), which turns a raised error into a flag, then test that the screen still exists
 * before they touch it. They differ in what they tell the user when there is nothing to install.
 * In the dialog, the update button hands the download address to a chain of fallbacks that ends at
 * the clipboard.
 */
#include "update_dialog.h"

#include "app/core/theme/app_theme.h"
#include "app/core/theme/material_icons.h"
#include "app/features/common/views/dialog_header.h"
#include "app/features/common/views/notice.h"
#include "app/features/update/state/app_update.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/url_opener.h"

#include "orv_singbox_plugin/core/logger/logger.h"
#include "orv_singbox_plugin/core/utils/async.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace quorvel {

// The base is initialised before info is moved into info_, so info.forceUpdate is still readable
// there; the body uses info_ from then on. The opener and the clipboard are kept by reference and
// must outlive the dialog.
UpdateDialog::UpdateDialog(QWidget* screen, AppUpdateInfo info, UrlOpener& opener, Clipboard& clipboard,
                           EmbeddedPage embedded)
    : OverlayDialog(screen, !info.forceUpdate),
      info_(std::move(info)),
      opener_(opener),
      clipboard_(clipboard),
      embedded_(std::move(embedded)),
      update_(new QPushButton(QStringLiteral("立即更新"))) {
  const AppTheme& t = AppTheme::lightTheme();
  auto* header = new DialogHeader(t.primary, t.primaryDark, QStringLiteral("rocket_launch"));
  // A forced update gets no close button, in line with the false passed to the base for it.
  if (!info_.forceUpdate) {
    close_ = addCloseButton(header);
  }
  content()->addWidget(header);

  auto* body = new QVBoxLayout();
  body->setContentsMargins(22, 16, 22, 20);
  body->setSpacing(10);
  auto* title = new QLabel(QStringLiteral("发现新版本"));
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-size: 20px; font-weight: 700; color: %1;").arg(AppTheme::css(t.textPrimary)));
  body->addWidget(title);
  auto* chip = new QLabel(QStringLiteral("v") + info_.latestVersion);
  chip->setTextFormat(Qt::PlainText);
  chip->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 10px; padding: 3px 12px; "
                                     "font-size: 13px; font-weight: 600;")
                          .arg(AppTheme::css(t.field), t.primary.name()));
  body->addWidget(chip, 0, Qt::AlignHCenter);

  // An absent and an empty changelog are treated alike: no box, and showsChangelog_ is not set.
  if (info_.changelog && !info_.changelog->isEmpty()) {
    showsChangelog_ = true;
    auto* box = new QFrame();
    box->setObjectName(QStringLiteral("ChangelogBox"));
    box->setStyleSheet(QStringLiteral("QFrame#ChangelogBox { background: %1; border-radius: 12px; }")
                           .arg(AppTheme::css(t.background)));
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 12, 14, 12);
    auto* heading = new QLabel(QStringLiteral("更新内容"));
    heading->setStyleSheet(QStringLiteral("font-size: 14px; font-weight: 700; color: %1; background: transparent;")
                               .arg(AppTheme::css(t.textPrimary)));
    boxLayout->addWidget(heading);
    auto* notes = new QLabel(*info_.changelog);
    // Plain text keeps the line feeds of the changelog and shows any markup as typed.
    notes->setTextFormat(Qt::PlainText);
    notes->setWordWrap(true);
    notes->setStyleSheet(QStringLiteral("font-size: 13px; color: %1; background: transparent;")
                             .arg(AppTheme::css(t.textSecondary)));
    auto* scroll = new QScrollArea();
    scroll->setWidget(notes);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("background: transparent;"));
    scroll->setMaximumHeight(180);
    // Short notes get a small box and long ones scroll: a hint of 60 gives a minimum of 100, while
    // a hint of 200 gives 180, which equals the maximum.
    scroll->setMinimumHeight(qMin(180, notes->sizeHint().height() + 40));
    boxLayout->addWidget(scroll);
    body->addWidget(box);
  }

  update_->setProperty("kind", QStringLiteral("primary"));
  update_->setFixedHeight(46);
  update_->setCursor(Qt::PointingHandCursor);
  connect(update_, &QPushButton::clicked, this, [this] { _openUrl(); });
  body->addSpacing(4);
  body->addWidget(update_);
  content()->addLayout(body);
  setMaxHeightRatio(0.65);
}

// Tries the system's browser, then the embedded page, then the clipboard, each only when the one
// before did not take the address. An address that is not a web address stops before the first
// step. The dialog is not finished here, so the button can be used again.
void UpdateDialog::_openUrl() {
  QWidget* screen = parentWidget();
  // Strict mode makes QUrl reject malformed text instead of repairing it, as its default mode
  // would. Blanks around the address are removed first.
  const QUrl url(info_.downloadUrl.trimmed(), QUrl::StrictMode);
  if (!isWebAddress(url)) {
    Notice::show(screen, QStringLiteral("更新链接无效"));
    return;
  }
  // The system's browser. (The desktop's "platform default" way of opening
  // an address is this same call: there is no second one to try.)
  if (opener_.open(url)) return;
  Logger(QStringLiteral("UpdateDialog")).warning(QStringLiteral("the system did not open the download address"));
  if (embedded_ && embedded_(url)) return;
  clipboard_.setText(info_.downloadUrl);
  // The address is copied in either case; only the notice depends on the dialog still being open.
  if (!finished()) Notice::show(screen, QStringLiteral("无法打开浏览器，已复制下载链接"));
}

namespace {

// The service's answer (nothing: no usable answer), or nothing at all when
// the check itself failed: that is logged and shows nothing.
struct Checked {
  // Tells a failed check from an answer without usable data, as info is empty in both. Only
  // checkForUpdateNow() treats the two differently.
  bool failed = false;
  std::optional<AppUpdateInfo> info;
};

// Taking the shared pointer by value keeps the holder alive in the coroutine frame until the
// answer is in.
QCoro::Task<Checked> askQuietly(std::shared_ptr<AppUpdate> update) {
  Checked checked;
  try {
    std::optional<AppUpdateInfo> info = co_await update->checkNow();
    checked.info = std::move(info);
  } catch (...) {
    Logger(QStringLiteral("AppUpdate"))
        .warning(QStringLiteral("update check failed"), QString::fromStdString(errorText(std::current_exception())));
    checked.failed = true;
  }
  co_return checked;
}

}  // namespace

// Meant to run unasked, so it stays silent unless there is an update. The opener and the clipboard
// are held by reference across the wait and must outlive it.
QCoro::Task<> checkForUpdateAtStart(QPointer<QWidget> screen, std::shared_ptr<AppUpdate> update, UrlOpener& opener,
                                    Clipboard& clipboard, EmbeddedPage embedded) {
  Checked checked = co_await askQuietly(std::move(update));
  // The screen may have been destroyed during the wait, in which case the QPointer is null.
  if (!screen || !checked.info || !checked.info->hasUpdate) co_return;
  new UpdateDialog(screen, *checked.info, opener, clipboard, std::move(embedded));
}

QCoro::Task<> checkForUpdateNow(QPointer<QWidget> screen, std::shared_ptr<AppUpdate> update, UrlOpener& opener,
                                Clipboard& clipboard, EmbeddedPage embedded) {
  Checked checked = co_await askQuietly(std::move(update));
  if (!screen || checked.failed) co_return;
  // An answer without usable data is reported like one without an update. A failed check has
  // already returned above, so it never claims that the version is current.
  if (!checked.info || !checked.info->hasUpdate) {
    Notice::show(screen, QStringLiteral("已是最新版本"));
    co_return;
  }
  new UpdateDialog(screen, *checked.info, opener, clipboard, std::move(embedded));
}

}  // namespace quorvel
