#pragma once
// The request and failure records that pass through the ApiClient's
// interceptors, and the interceptor interface itself.

#include "api_envelope.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace quorvel {

// A multipart form. File parts carry no content here: they cannot travel in
// the JSON bodies the service accepts and are dropped on the way out.
struct FormField {
  QString name;
  QString value;
  bool isFile = false;
};
struct FormData {
  QList<FormField> fields;
};

using RequestBody = std::variant<std::monostate, Json, FormData>;

struct RequestOptions {
  QByteArray method;  // "GET", "POST", ...
  QString path;       // relative to the base URL
  QUrl url;           // resolved before the interceptors run
  QList<QPair<QByteArray, QByteArray>> headers;
  RequestBody body;

  // Header names compare without regard to case; set() replaces in place.
  std::optional<QByteArray> header(const QByteArray& name) const;
  void setHeader(const QByteArray& name, const QByteArray& value);
};

// A failure of the HTTP layer: a status outside 200-299 (with its response),
// a time-out, a connection error or a cancellation.
struct HttpFailure {
  QString message;
  std::optional<ReceivedResponse> response;
};

// The public parameters sent with every request. The channel is read at the
// moment each request is sent (it becomes known only after start-up).
struct PublicParams {
  std::map<QString, QString> values;  // "app_key", "platform", "device_id", "device_name"
  std::function<std::optional<QString>()> adChannel;

  QString value(const QString& key) const;
};

class ApiInterceptor {
 public:
  virtual ~ApiInterceptor() = default;
  virtual void onRequest(RequestOptions&) {}
  virtual QCoro::Task<> onResponse(const RequestOptions&, ReceivedResponse&) { co_return; }
  virtual QCoro::Task<> onError(const RequestOptions&, HttpFailure&) { co_return; }
};

}  // namespace quorvel
