/*
 * Joins the WebView interface to a page made by the web engine module. The object owns the page
 * and is also the receiver of its events: calls go down through page_, and reports come back
 * through the private handlers, which emit them as signals. Permission requests are the exception,
 * since they need an answer and go to the stored handler instead.
 */
#include "engine_web_view.h"

#include <QWidget>

namespace quorvel {

namespace {

// There is no default case, so a compiler that checks switches can point out an enumerator added
// later; until it is mapped, it counts as other.
WebView::Permission permissionOf(WebEnginePage::Permission permission) {
  switch (permission) {
    case WebEnginePage::Permission::notifications: return WebView::Permission::notifications;
    case WebEnginePage::Permission::microphone: return WebView::Permission::microphone;
    case WebEnginePage::Permission::camera: return WebView::Permission::camera;
    case WebEnginePage::Permission::screenCapture: return WebView::Permission::screenCapture;
    case WebEnginePage::Permission::location: return WebView::Permission::location;
    case WebEnginePage::Permission::other: break;
  }
  return WebView::Permission::other;
}

}  // namespace

// The factory gets this object while it is still being constructed, and permissionHandler_ comes
// to life only after page_. A factory must therefore return a page and not report events before it
// does.
EngineWebView::EngineWebView(CreateWebEnginePage create, QWidget* parent)
    : WebView(parent), page_(create(parent, this)) {}

// The page goes first: it reports to this object until then.
EngineWebView::~EngineWebView() { page_.reset(); }

QWidget* EngineWebView::widget() const { return page_->widget(); }

void EngineWebView::load(const QUrl& url) { page_->load(url); }

QUrl EngineWebView::url() const { return page_->url(); }

void EngineWebView::runScript(const QString& source) { page_->runScript(source); }

void EngineWebView::exposeBridge(const QString& objectName, const QString& handlerName, const QUrl& origin) {
  page_->exposeBridge(objectName, handlerName, origin);
}

void EngineWebView::setPermissionHandler(PermissionHandler handler) { permissionHandler_ = std::move(handler); }

void EngineWebView::onLoadStarted() { emit WebView::loadStarted(); }

void EngineWebView::onLoadProgress(int percent) { emit WebView::loadProgress(percent); }

void EngineWebView::onLoadFinished(const QUrl& url) { emit WebView::loadFinished(url); }

void EngineWebView::onLoadFailed(const QString& description) { emit WebView::loadFailed(description); }

void EngineWebView::onDownloadRequested(const QUrl& url) { emit WebView::downloadRequested(url); }

void EngineWebView::onMessage(const QString& message, const QUrl& pageUrl) {
  emit WebView::messageReceived(message, pageUrl);
}

void EngineWebView::onPermissionRequested(const QUrl& origin, WebEnginePage::Permission permission,
                                          std::function<void(bool)> answer) {
  // The page waits for an answer, so the request is denied outright rather than dropped.
  if (!permissionHandler_) {
    answer(false);
    return;
  }
  // The callback is handed over whole, so the handler may keep it and answer later.
  permissionHandler_(origin, permissionOf(permission), std::move(answer));
}

}  // namespace quorvel
