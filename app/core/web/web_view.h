#pragma once
// WebView: an embedded browser as the web screens use it, behind an
// interface of our own so that the engine is a module loaded on first use
// (WebViews::create) and another back end can stand in (Qt WebEngine does
// not build with MinGW: a Windows build brings its own, for example over
// WebView2, behind this same interface).
//
// One view shows one page at a time in its widget(). It reports what the
// screens show: load progress, the end of a load (with the address the main
// frame ended on), a failed load with the engine's description, a download
// the page asked for, and the messages a page posts through the bridge.
//
//   std::unique_ptr<WebView> view = views.create(parent);    // nullptr: no engine
//   view->exposeBridge("QuorvelBridge", "postMessage", origin);
//   connect(view.get(), &WebView::messageReceived, ...);
//   view->load(QUrl("https://example.org/invite"));

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>

class QWidget;

namespace quorvel {

class WebView : public QObject {
  Q_OBJECT
 public:
  // What a page may ask the user's machine for.
  enum class Permission { notifications, microphone, camera, screenCapture, location, other };
  // Called for every permission a page asks for; answer(true) grants it for
  // that origin, answer(false) denies it. The answer may come later (after
  // asking the user). Without a handler everything is denied.
  using PermissionHandler = std::function<void(const QUrl& origin, Permission, std::function<void(bool)> answer)>;

  using QObject::QObject;
  ~WebView() override = default;

  // The widget that shows the page, a child of the parent given at creation;
  // it goes with the view (and is null once the parent has deleted it).
  virtual QWidget* widget() const = 0;
  virtual void load(const QUrl& url) = 0;
  // The main frame's address now.
  virtual QUrl url() const = 0;
  // Runs `source` in the main frame of the current page, in the page's own
  // script world; nothing is returned.
  virtual void runScript(const QString& source) = 0;
  // Defines window[objectName][handlerName](message) before the page's own
  // scripts run, in the main frame, and only on pages whose origin (scheme,
  // host and port) is `origin`. A call posts String(message) ("" for none)
  // to messageReceived with the main frame's address at that moment.
  virtual void exposeBridge(const QString& objectName, const QString& handlerName, const QUrl& origin) = 0;
  virtual void setPermissionHandler(PermissionHandler handler) = 0;

 signals:
  void loadStarted();
  void loadProgress(int percent);
  // The main frame finished loading `url`.
  void loadFinished(const QUrl& url);
  // The main frame failed; `description` is the engine's words for it.
  void loadFailed(const QString& description);
  // The page asked to download `url`; the view itself saves nothing.
  void downloadRequested(const QUrl& url);
  void messageReceived(const QString& message, const QUrl& pageUrl);
};

// Makes web views, loading the engine the first time one is asked for.
class WebViews {
 public:
  virtual ~WebViews() = default;
  // A new view in `parent`, or nullptr when no engine can be loaded
  // (unavailableReason() says why).
  virtual std::unique_ptr<WebView> create(QWidget* parent) = 0;
  virtual QString unavailableReason() const = 0;
};

// The origin of an address as pages compare it: scheme, host and port
// (the scheme's default port when none is given); empty for an address
// without a host. (Which addresses a web screen loads at all:
// isWebAddress, platform/desktop/url_opener.h.)
QString webOrigin(const QUrl& url);

}  // namespace quorvel
