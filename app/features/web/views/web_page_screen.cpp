/*
 * Keeps three stacked pages, a spinner, a problem text and the holder of the embedded view, and
 * shows one at a time. A subclass ends the initial wait by calling showPage() or showProblem();
 * after that the view's signals move the stack. loading_ changes in the same methods that switch
 * the page, and problem() derives its answer from the page on top.
 */
#include "web_page_screen.h"

#include "app/core/theme/app_theme.h"
#include "app/features/common/views/notice.h"
#include "app/features/common/views/spinner.h"
#include "app/features/common/views/title_bar.h"
#include "platform/desktop/clipboard.h"
#include "platform/desktop/url_opener.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace quorvel {

WebPageScreen::WebPageScreen(const QString& title, Router& router, WebViews& views, UrlOpener& opener,
                             Clipboard& clipboard, QWidget* parent)
    : QWidget(parent),
      router_(router),
      opener_(opener),
      clipboard_(clipboard),
      views_(views),
      waiting_(new QWidget()),
      problem_(new QLabel()),
      holder_(new QWidget()) {
  const AppTheme& t = AppTheme::lightTheme();
  setObjectName(QStringLiteral("Page"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(new TitleBar(title, router));

  auto* body = new QWidget();
  pages_ = new QStackedLayout(body);
  auto* spinning = new QVBoxLayout(waiting_);
  spinning->addWidget(new Spinner(), 0, Qt::AlignCenter);
  problem_->setTextFormat(Qt::PlainText);
  problem_->setWordWrap(true);
  problem_->setAlignment(Qt::AlignCenter);
  problem_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  problem_->setContentsMargins(24, 24, 24, 24);
  problem_->setStyleSheet(QStringLiteral("color: %1; font-size: 14px;").arg(AppTheme::css(t.error)));
  auto* holderLayout = new QVBoxLayout(holder_);
  holderLayout->setContentsMargins(0, 0, 0, 0);
  // The first widget added to a stacked layout becomes the current one, so the screen opens on the
  // spinner.
  pages_->addWidget(waiting_);
  pages_->addWidget(problem_);
  pages_->addWidget(holder_);
  layout->addWidget(body, 1);
}

// view_ is destroyed with the members, before the QWidget base deletes holder_ and the other child
// widgets.
WebPageScreen::~WebPageScreen() = default;

QString WebPageScreen::problem() const { return pages_->currentWidget() == problem_ ? problem_->text() : QString(); }

void WebPageScreen::showProblem(const QString& text) {
  loading_ = false;
  // Failed loads arrive here directly from the view's signal, so an empty text is replaced to keep
  // the page from being blank.
  problem_->setText(text.isEmpty() ? QStringLiteral("加载失败") : text);
  pages_->setCurrentWidget(problem_);
}

void WebPageScreen::prepareView(WebView&, const QUrl&) {}

void WebPageScreen::showPage(const QUrl& url, const QString& emptyText) {
  // Callers pass both halves of a PageAddress without looking: a refused one has an empty URL and
  // ends here with its text, an accepted one never uses emptyText.
  if (!isWebAddress(url)) {
    showProblem(emptyText);
    return;
  }
  view_ = views_.create(holder_);
  if (!view_) {
    showProblem(QStringLiteral("加载失败"));
    return;
  }
  // Set before prepareView() and load(), because subclasses compare the origin of a page with
  // address() when the view reports back.
  address_ = url;
  loading_ = true;
  holder_->layout()->addWidget(view_->widget());
  // The connections and prepareView() precede load(), so that an early signal finds its receiver
  // and the subclass's setup applies to the first page.
  connect(view_.get(), &WebView::loadFinished, this, &WebPageScreen::onLoadFinished);
  connect(view_.get(), &WebView::loadFailed, this, &WebPageScreen::showProblem);
  connect(view_.get(), &WebView::downloadRequested, this, &WebPageScreen::onDownload);
  prepareView(*view_, url);
  view_->load(url);
  // The spinner stays until the first page has loaded.
  pages_->setCurrentWidget(waiting_);
}

void WebPageScreen::onLoadFinished() {
  // A finish reported after a failure must not cover the problem text with the view.
  if (pages_->currentWidget() == problem_) return;
  loading_ = false;
  pages_->setCurrentWidget(holder_);
}

void WebPageScreen::onDownload(const QUrl& url) {
  // The browser is tried only for web addresses; another scheme, or a refusal by the system, falls
  // through to the clipboard.
  if (isWebAddress(url) && opener_.open(url)) {
    Notice::show(this, QStringLiteral("已在浏览器中打开下载"), 2000);
    return;
  }
  clipboard_.setText(url.toString());
  Notice::show(this, QStringLiteral("下载地址已复制到剪贴板"), 2000);
}

}  // namespace quorvel
