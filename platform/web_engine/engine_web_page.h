#pragma once
// EngineWebPage: a WebEnginePage over QWebEngineView and QWebEnginePage.
//
// Each page has a private off-the-record profile, so nothing it stores
// outlives it and every download its profile sees is this page's own
// (cancelled and reported, never saved). The bridge is a script injected at
// document creation into the main frame's own world; it defines the page's
// object only on the bridge's origin and posts over a QWebChannel, and the
// messages are taken only while the main frame is on that origin.

#include "platform/web_engine/web_engine_page.h"

#include <QObject>
#include <QPointer>
#include <QSet>

class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace quorvel {

class EngineWebPage : public QObject, public WebEnginePage {
  Q_OBJECT
 public:
  EngineWebPage(QWidget* parent, Events* events);
  ~EngineWebPage() override;

  QWidget* widget() const override;
  void load(const QUrl& url) override;
  QUrl url() const override;
  void runScript(const QString& source) override;
  void exposeBridge(const QString& objectName, const QString& handlerName, const QUrl& origin) override;

  // The origin as a page's location.origin spells it (no default port).
  static QString scriptOrigin(const QUrl& url);

 private:
  void onLoadingChanged(const QWebEngineLoadingInfo& info);
  void onBridgeMessage(const QString& message);

  Events* events_;
  QWebEngineProfile* profile_;
  QWebEnginePage* page_;
  QPointer<QWebEngineView> view_;
  QWebChannel* channel_ = nullptr;
  // The origins (as scriptOrigin spells them) a bridge was exposed for.
  QSet<QString> bridgeOrigins_;
};

}  // namespace quorvel
