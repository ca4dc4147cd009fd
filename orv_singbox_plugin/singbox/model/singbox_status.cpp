/*
 * Converts the core's status messages into typed values and prints them. fromEvent picks the state
 * by exact text and, for a stop, resolves the alert through alertFromText, which compares with the
 * names alertName gives. toString uses the same names, so renaming an alert changes both what is
 * recognised and what is printed.
 */
#include "singbox_status.h"

#include <stdexcept>

namespace quorvel {

namespace {

// alertFromText searches only this list, so an alert left out here would have a name but not be
// recognised.
constexpr SingboxAlert allAlerts[] = {
    SingboxAlert::requestVPNPermission, SingboxAlert::requestNotificationPermission,
    SingboxAlert::emptyConfiguration,   SingboxAlert::startCommandServer,
    SingboxAlert::createService,        SingboxAlert::startService,
};

bool isTextOrNull(const Json& v) { return v.is_string() || v.is_null(); }

}  // namespace

QString alertName(SingboxAlert alert) {
  switch (alert) {
    case SingboxAlert::requestVPNPermission: return QStringLiteral("requestVPNPermission");
    case SingboxAlert::requestNotificationPermission: return QStringLiteral("requestNotificationPermission");
    case SingboxAlert::emptyConfiguration: return QStringLiteral("emptyConfiguration");
    case SingboxAlert::startCommandServer: return QStringLiteral("startCommandServer");
    case SingboxAlert::createService: return QStringLiteral("createService");
    case SingboxAlert::startService: return QStringLiteral("startService");
  }
  // Reached only with a value that is none of the enumerators.
  return {};
}

std::optional<SingboxAlert> alertFromText(const QString& text) {
  const QString lower = text.toLower();
  for (SingboxAlert a : allAlerts) {
    if (alertName(a).toLower() == lower) return a;
  }
  return std::nullopt;
}

SingboxStatus SingboxStatus::fromEvent(const Json& event) {
  const Json* status = event.is_object() ? member(event, "status") : nullptr;
  const std::string text = status && status->is_string() ? status->get<std::string>() : std::string();
  if (status && status->is_string()) {
    if (text == "Stopped") {
      auto alert = event.find("alert");
      auto message = event.find("message");
      // Both keys must be present and each hold text or null, otherwise neither is used:
      // {"status":"Stopped","alert":"StartService"} lacks a message and gives a plain stopped().
      if (alert != event.end() && message != event.end() && isTextOrNull(*alert) && isTextOrNull(*message)) {
        std::optional<SingboxAlert> a;
        // An unknown alert name leaves a empty without an error, and the message is still passed
        // on.
        if (alert->is_string()) a = alertFromText(fromUtf8(alert->get_ref<const std::string&>()));
        std::optional<QString> m;
        if (message->is_string()) m = fromUtf8(message->get_ref<const std::string&>());
        return stopped(a, m);
      }
      return stopped();
    }
    if (text == "Starting") return starting();
    if (text == "Started") return started();
    if (text == "Stopping") return stopping();
  }
  // Reached with an event that is no object, a missing or non-text status, or an unlisted word
  // such as "started" in lower case.
  throw std::runtime_error("unexpected status [" + textForm(event).toStdString() + "]");
}

QString SingboxStatus::toString() const {
  switch (kind_) {
    case Kind::starting: return QStringLiteral("SingboxStatus.starting()");
    case Kind::started: return QStringLiteral("SingboxStatus.started()");
    case Kind::stopping: return QStringLiteral("SingboxStatus.stopping()");
    case Kind::stopped: break;
  }
  return QStringLiteral("SingboxStatus.stopped(alert: ") +
         (alert_ ? QStringLiteral("SingboxAlert.") + alertName(*alert_) : QStringLiteral("null")) +
         QStringLiteral(", message: ") + message_.value_or(QStringLiteral("null")) + QLatin1Char(')');
}

}  // namespace quorvel
