#pragma once
// FakeWebView and FakeWebViews: web views without an engine for screen tests.
//
//   FakeWebViews views;                       // or views.failWith("no engine")
//   Screen screen(..., views);
//   FakeWebView* page = views.last();
//   EXPECT_EQ(page->loads.back(), QUrl(...));
//   page->finish(QUrl(...));                   // emits loadStarted, progress, loadFinished
//   page->post("paid");                        // a message from the page, as the bridge would pass it
//   page->askPermission(origin, WebView::Permission::camera);   // the handler's answer, if any
//
// The fake checks what the engine's bridge checks: a message is delivered only
// while the current address is on an exposed bridge's origin.

#include "app/core/web/web_view.h"

#include <QPointer>
#include <QWidget>

#include <optional>
#include <vector>

namespace quorvel::test {

class FakeWebView : public WebView {
 public:
  struct Bridge {
    QString objectName;
    QString handlerName;
    QUrl origin;
  };

  explicit FakeWebView(QWidget* parent) : widget_(new QWidget(parent)) {}
  ~FakeWebView() override { delete widget_.data(); }

  QWidget* widget() const override { return widget_; }
  void load(const QUrl& url) override {
    loads.push_back(url);
    url_ = url;
  }
  QUrl url() const override { return url_; }
  void runScript(const QString& source) override { scripts.push_back(source); }
  void exposeBridge(const QString& objectName, const QString& handlerName, const QUrl& origin) override {
    bridges.push_back({objectName, handlerName, origin});
  }
  void setPermissionHandler(PermissionHandler handler) override { permissionHandler_ = std::move(handler); }

  // The page's side.
  void start() { emit loadStarted(); }
  // The load ends on `url` (the last loaded address when empty).
  void finish(const QUrl& url = {}) {
    if (!url.isEmpty()) url_ = url;
    emit loadStarted();
    emit loadProgress(100);
    emit loadFinished(url_);
  }
  void fail(const QString& description) {
    emit loadStarted();
    emit loadFailed(description);
  }
  void askDownload(const QUrl& url) { emit downloadRequested(url); }
  // Gives false when the bridge would not have taken it (no bridge on the
  // current address's origin).
  bool post(const QString& message) {
    for (const Bridge& bridge : bridges) {
      if (webOrigin(bridge.origin) == webOrigin(url_)) {
        emit messageReceived(message, url_);
        return true;
      }
    }
    return false;
  }
  // The handler's answer: nullopt while it has not answered (or never will);
  // false without a handler, as the engine denies.
  std::shared_ptr<std::optional<bool>> askPermission(const QUrl& origin, Permission permission) {
    auto answer = std::make_shared<std::optional<bool>>();
    if (!permissionHandler_) {
      *answer = false;
    } else {
      permissionHandler_(origin, permission, [answer](bool granted) {
        if (!answer->has_value()) *answer = granted;
      });
    }
    return answer;
  }
  bool hasPermissionHandler() const { return bool(permissionHandler_); }

  std::vector<QUrl> loads;
  std::vector<QString> scripts;
  std::vector<Bridge> bridges;

 private:
  QPointer<QWidget> widget_;
  QUrl url_;
  PermissionHandler permissionHandler_;
};

class FakeWebViews : public WebViews {
 public:
  std::unique_ptr<WebView> create(QWidget* parent) override {
    ++createCalls;
    if (!reason_.isEmpty()) return nullptr;
    auto view = std::make_unique<FakeWebView>(parent);
    last_ = view.get();
    created_.push_back(view.get());
    return view;
  }
  QString unavailableReason() const override { return reason_; }

  // From now on create() gives nullptr with this reason (empty: views again).
  void failWith(const QString& reason) { reason_ = reason; }
  // The last view made, while it lives.
  FakeWebView* last() const { return last_; }
  // Every view made, in order; a destroyed one is null.
  std::vector<QPointer<FakeWebView>> created() const { return {created_.begin(), created_.end()}; }

  int createCalls = 0;

 private:
  QString reason_;
  QPointer<FakeWebView> last_;
  std::vector<QPointer<FakeWebView>> created_;
};

}  // namespace quorvel::test
