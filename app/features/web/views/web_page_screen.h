#pragma once
// WebPageScreen: a title bar over one page of the service in an embedded web
// view. A screen prepares its address, then shows() it; until then, and
// while the first page loads, a spinner; a problem (an empty or refused
// address, a failed load with the engine's words) replaces the view with red
// selectable plain text. Only http and https addresses are loaded. A page
// that asks to download something hands the address to the system browser,
// or to the clipboard when the system refuses, with a notice either way.
//
// The screens: InviteScreen, CustomerServiceScreen, TutorialScreen and
// WebViewScreen (a title and an address from its caller).

#include "app/core/web/web_view.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QStackedLayout;

namespace quorvel {

class Clipboard;
class Router;
class Spinner;
class UrlOpener;

class WebPageScreen : public QWidget {
  Q_OBJECT
 public:
  WebPageScreen(const QString& title, Router& router, WebViews& views, UrlOpener& opener, Clipboard& clipboard,
                QWidget* parent = nullptr);
  ~WebPageScreen() override;

  // Where the screen is: preparing, loading, showing the page, or a problem.
  bool loading() const { return loading_; }
  QString problem() const;
  // The address given to the view (empty until then).
  QUrl address() const { return address_; }
  WebView* view() const { return view_.get(); }

 protected:
  // Loads `url` in a new view (set up first through prepareView), or shows
  // `problem` when the address is not an http(s) one.
  void showPage(const QUrl& url, const QString& emptyText);
  void showProblem(const QString& text);
  // Called once with the new view, before it loads anything.
  virtual void prepareView(WebView& view, const QUrl& url);
  Router& router_;
  UrlOpener& opener_;
  Clipboard& clipboard_;

 private:
  void onLoadFinished();
  void onDownload(const QUrl& url);

  WebViews& views_;
  QStackedLayout* pages_;
  QWidget* waiting_;
  QLabel* problem_;
  QWidget* holder_;
  std::unique_ptr<WebView> view_;
  QUrl address_;
  bool loading_ = true;
};

}  // namespace quorvel
