#include "engine_web_page.h"

#include "platform/web_engine/web_bridge_receiver.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <memory>

namespace quorvel {

namespace {

// The name the receiver has on the web channel; pages never see it outside
// the bridge script's own scope.
const QString channelObjectName = QStringLiteral("quorvelBridgeReceiver");

// `text` as a JavaScript string literal.
QString scriptString(const QString& text) {
  const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
  return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// qwebchannel.js from Qt WebChannel's resources: it is read inside the bridge
// script's function, so the page gets no QWebChannel of its own.
QString webChannelSource() {
  static const QString source = [] {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }();
  return source;
}

QString bridgeScript(const QString& objectName, const QString& handlerName, const QString& origin) {
  return QStringLiteral(R"js((function() {
  if (location.origin !== %1) return;
  var transport = window.qt && window.qt.webChannelTransport;
  if (!transport) return;
  %4
  var receiver = null;
  var pending = [];
  new QWebChannel(transport, function(channel) {
    receiver = channel.objects[%5];
    pending.forEach(function(message) { receiver.post(message); });
    pending = null;
  });
  var holder = window[%2] || {};
  holder[%3] = function(message) {
    var text = (message === undefined || message === null) ? "" : String(message);
    if (receiver) receiver.post(text); else pending.push(text);
  };
  window[%2] = holder;
})();)js")
      .arg(scriptString(origin), scriptString(objectName), scriptString(handlerName), webChannelSource(),
           scriptString(channelObjectName));
}

WebEnginePage::Permission permissionOf(QWebEnginePage::Feature feature) {
  switch (feature) {
    case QWebEnginePage::Notifications: return WebEnginePage::Permission::notifications;
    case QWebEnginePage::Geolocation: return WebEnginePage::Permission::location;
    case QWebEnginePage::MediaAudioCapture: return WebEnginePage::Permission::microphone;
    // Camera and microphone together are asked as the camera, the more
    // telling of the two.
    case QWebEnginePage::MediaVideoCapture:
    case QWebEnginePage::MediaAudioVideoCapture: return WebEnginePage::Permission::camera;
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture: return WebEnginePage::Permission::screenCapture;
    default: return WebEnginePage::Permission::other;
  }
}

// The engine names a failure by its network error ("net::ERR_CONNECTION_REFUSED"):
// the common ones are said in words, with the engine's name after them.
QString describeFailure(const QWebEngineLoadingInfo& info) {
  static const QHash<QString, QString> words = {
      {QStringLiteral("net::ERR_CONNECTION_REFUSED"), QStringLiteral("The server refused the connection")},
      {QStringLiteral("net::ERR_CONNECTION_RESET"), QStringLiteral("The connection was reset")},
      {QStringLiteral("net::ERR_CONNECTION_CLOSED"), QStringLiteral("The server closed the connection")},
      {QStringLiteral("net::ERR_CONNECTION_TIMED_OUT"), QStringLiteral("The connection timed out")},
      {QStringLiteral("net::ERR_TIMED_OUT"), QStringLiteral("The server took too long to answer")},
      {QStringLiteral("net::ERR_NAME_NOT_RESOLVED"), QStringLiteral("The server's address could not be found")},
      {QStringLiteral("net::ERR_NAME_RESOLUTION_FAILED"), QStringLiteral("The server's address could not be found")},
      {QStringLiteral("net::ERR_INTERNET_DISCONNECTED"), QStringLiteral("There is no network connection")},
      {QStringLiteral("net::ERR_ADDRESS_UNREACHABLE"), QStringLiteral("The server cannot be reached")},
      {QStringLiteral("net::ERR_NETWORK_CHANGED"), QStringLiteral("The network changed while loading")},
      {QStringLiteral("net::ERR_PROXY_CONNECTION_FAILED"), QStringLiteral("The proxy server cannot be reached")},
      {QStringLiteral("net::ERR_EMPTY_RESPONSE"), QStringLiteral("The server sent no data")},
      {QStringLiteral("net::ERR_TOO_MANY_REDIRECTS"), QStringLiteral("The page redirected too many times")},
  };
  const QString engineWords = info.errorString().trimmed();
  QString text = words.value(engineWords);
  if (text.isEmpty() && info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
    text = QStringLiteral("The server's certificate is not valid");
  }
  if (text.isEmpty()) {
    return engineWords.isEmpty() ? QStringLiteral("The page could not be loaded (error %1)").arg(info.errorCode())
                                 : QStringLiteral("The page could not be loaded: ") + engineWords;
  }
  return engineWords.isEmpty() ? text : text + QStringLiteral(" (") + engineWords + QLatin1Char(')');
}

}  // namespace

EngineWebPage::EngineWebPage(QWidget* parent, Events* events)
    : events_(events),
      profile_(new QWebEngineProfile(this)),
      page_(new QWebEnginePage(profile_, this)),
      view_(new QWebEngineView(parent)) {
  view_->setPage(page_);

  connect(page_, &QWebEnginePage::loadingChanged, this, &EngineWebPage::onLoadingChanged);
  connect(page_, &QWebEnginePage::loadProgress, this, [this](int percent) { events_->onLoadProgress(percent); });

  connect(page_, &QWebEnginePage::featurePermissionRequested, this,
          [this](const QUrl& origin, QWebEnginePage::Feature feature) {
            QPointer<QWebEnginePage> page = page_;
            auto answered = std::make_shared<bool>(false);
            events_->onPermissionRequested(
                origin, permissionOf(feature), [page, origin, feature, answered](bool grant) {
                  if (!page || *answered) return;
                  *answered = true;
                  page->setFeaturePermission(
                      origin, feature,
                      grant ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
                });
          });

  // The profile is this page's alone: whatever it is asked to download came
  // from here.
  connect(profile_, &QWebEngineProfile::downloadRequested, this, [this](QWebEngineDownloadRequest* download) {
    const QUrl url = download->url();
    download->cancel();
    events_->onDownloadRequested(url);
  });
}

EngineWebPage::~EngineWebPage() {
  // The view goes with the page; the page must go before its profile.
  delete view_.data();
  delete page_;
  delete profile_;
}

QWidget* EngineWebPage::widget() const { return view_; }

void EngineWebPage::load(const QUrl& url) { page_->load(url); }

QUrl EngineWebPage::url() const { return page_->url(); }

void EngineWebPage::runScript(const QString& source) { page_->runJavaScript(source, QWebEngineScript::MainWorld); }

void EngineWebPage::exposeBridge(const QString& objectName, const QString& handlerName, const QUrl& origin) {
  const QString allowed = scriptOrigin(origin);
  if (allowed.isEmpty()) return;
  if (!channel_) {
    channel_ = new QWebChannel(this);
    channel_->registerObject(
        channelObjectName,
        new WebBridgeReceiver([this](const QString& message) { onBridgeMessage(message); }, channel_));
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
  }
  bridgeOrigins_.insert(allowed);

  QWebEngineScript script;
  script.setName(QStringLiteral("bridge ") + objectName + QLatin1Char('.') + handlerName);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  script.setSourceCode(bridgeScript(objectName, handlerName, allowed));
  page_->scripts().insert(script);
}

QString EngineWebPage::scriptOrigin(const QUrl& url) {
  const QString host = url.host(QUrl::FullyEncoded).toLower();
  if (!url.isValid() || host.isEmpty()) return {};
  const QString scheme = url.scheme().toLower();
  const int defaultPort = scheme == QLatin1String("https") ? 443 : scheme == QLatin1String("http") ? 80 : -1;
  QString origin = scheme + QLatin1String("://") +
                   (host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host);
  const int port = url.port();
  if (port >= 0 && port != defaultPort) origin += QLatin1Char(':') + QString::number(port);
  return origin;
}

void EngineWebPage::onBridgeMessage(const QString& message) {
  // Any script of any page can reach the channel's transport: take only what
  // comes while the main frame is on a bridge's origin.
  const QUrl pageUrl = page_->url();
  if (!bridgeOrigins_.contains(scriptOrigin(pageUrl))) return;
  events_->onMessage(message, pageUrl);
}

void EngineWebPage::onLoadingChanged(const QWebEngineLoadingInfo& info) {
  // The engine reports a failure with the load of its own error page: that
  // load's start and success are not a page of ours.
  if (info.isErrorPage() && info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
  switch (info.status()) {
    case QWebEngineLoadingInfo::LoadStartedStatus: events_->onLoadStarted(); break;
    case QWebEngineLoadingInfo::LoadSucceededStatus: events_->onLoadFinished(page_->url()); break;
    case QWebEngineLoadingInfo::LoadFailedStatus: events_->onLoadFailed(describeFailure(info)); break;
    case QWebEngineLoadingInfo::LoadStoppedStatus:
      // Stopped because another load took its place: that load reports.
      break;
  }
}

}  // namespace quorvel
