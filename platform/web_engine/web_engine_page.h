#pragma once
// WebEnginePage: the face of the web engine module (libquorvel_web_engine),
// which is opened at run time on the first web view and is the only part of
// the program that links Qt WebEngine. Nothing here names a WebEngine type,
// so including this header loads nothing.
//
// The module exports one C function, quorvelCreateWebEnginePage (type
// CreateWebEnginePage), that makes a page with its widget in `parent` and
// reports to `events`, which must outlive the page. The app's web view
// (app/core/web) wraps a page; see web_engine_page.cpp in the module for the
// engine's side.

#include <QString>
#include <QUrl>

#include <functional>

class QWidget;

namespace quorvel {

class WebEnginePage {
 public:
  enum class Permission { notifications, microphone, camera, screenCapture, location, other };

  // What the page reports; every call comes on the UI thread.
  class Events {
   public:
    virtual ~Events() = default;
    virtual void onLoadStarted() = 0;
    virtual void onLoadProgress(int percent) = 0;
    virtual void onLoadFinished(const QUrl& url) = 0;
    virtual void onLoadFailed(const QString& description) = 0;
    virtual void onDownloadRequested(const QUrl& url) = 0;
    // Only from a page whose main frame is on the bridge's origin.
    virtual void onMessage(const QString& message, const QUrl& pageUrl) = 0;
    // `answer` may be called later, once; after the page is gone it does nothing.
    virtual void onPermissionRequested(const QUrl& origin, Permission permission, std::function<void(bool)> answer) = 0;
  };

  virtual ~WebEnginePage() = default;
  virtual QWidget* widget() const = 0;
  virtual void load(const QUrl& url) = 0;
  virtual QUrl url() const = 0;
  virtual void runScript(const QString& source) = 0;
  virtual void exposeBridge(const QString& objectName, const QString& handlerName, const QUrl& origin) = 0;
};

using CreateWebEnginePage = WebEnginePage* (*)(QWidget* parent, WebEnginePage::Events* events);
inline constexpr const char* createWebEnginePageSymbol = "quorvelCreateWebEnginePage";

}  // namespace quorvel
