/*
 * Turns the service's configuration object into an AppConfigModel and renders the model as text.
 * Reading is lenient: a missing key leaves its field empty, and the privilege map, which arrives
 * as JSON inside a text, is decoded a second time. The way out passes secrets through masked().
 */
#include "app_config_model.h"

namespace quorvel {

namespace {

QString textOf(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? textForm(*value) : QString();
}

// The text {"VIP": []} gives a map with one tier, while [1] decodes but is no object and gives an
// empty map. Readers can therefore look up a tier without checking the type first.
Json privilegeOf(const Json& object) {
  const Json* value = member(object, "privilege");
  if (!value || !value->is_string()) return Json::object();
  std::optional<Json> decoded = parseJsonText(value->get_ref<const std::string&>());
  return decoded && decoded->is_object() ? *decoded : Json::object();
}

// An empty secret stays empty, so the output still tells whether one was set. The fixed three
// stars give away neither its content nor its length.
QString masked(const QString& secret) { return secret.isEmpty() ? QString() : QStringLiteral("***"); }

}  // namespace

// A new field needs a line here and one in toString(), through masked() if it is secret; the
// defaulted operator== picks it up by itself.
AppConfigModel AppConfigModel::fromJson(const Json& object) {
  AppConfigModel c;
  c.payNotice = textOf(object, "pay_notice");
  c.customerAddress = textOf(object, "customer_address");
  c.officialAddress = textOf(object, "official_address");
  c.customerEmail = textOf(object, "customer_email");
  c.businessEmail = textOf(object, "business_email");
  c.agreementUrl = textOf(object, "agreement_url");
  c.privacyUrl = textOf(object, "privacy_url");
  c.qnAk = textOf(object, "qn_ak");
  c.qnSk = textOf(object, "qn_sk");
  c.qnBucket = textOf(object, "qn_bucket");
  c.qnDomain = textOf(object, "qn_domain");
  c.qnDomainHttps = textOf(object, "qn_domain_https");
  c.qnUploadToken = textOf(object, "qn_upload_token");
  c.qnUploadPrefix = textOf(object, "qn_upload_prefix");
  c.privilege = privilegeOf(object);
  c.deleteUrl = textOf(object, "delete_url");
  c.inviteUrl = textOf(object, "invite_url");
  c.tutorialUrl = textOf(object, "tutorial_url");
  return c;
}

QString AppConfigModel::toString() const {
  return QStringLiteral("AppConfigModel(payNotice: ") + payNotice + QStringLiteral(", customerAddress: ") +
         customerAddress + QStringLiteral(", officialAddress: ") + officialAddress +
         QStringLiteral(", customerEmail: ") + customerEmail + QStringLiteral(", businessEmail: ") + businessEmail +
         QStringLiteral(", agreementUrl: ") + agreementUrl + QStringLiteral(", privacyUrl: ") + privacyUrl +
         QStringLiteral(", qnAk: ") + masked(qnAk) + QStringLiteral(", qnSk: ") + masked(qnSk) +
         QStringLiteral(", qnBucket: ") + qnBucket + QStringLiteral(", qnDomain: ") + qnDomain +
         QStringLiteral(", qnDomainHttps: ") + qnDomainHttps + QStringLiteral(", qnUploadToken: ") +
         masked(qnUploadToken) + QStringLiteral(", qnUploadPrefix: ") + qnUploadPrefix +
         QStringLiteral(", privilege: ") + fromUtf8(privilege.dump()) + QStringLiteral(", deleteUrl: ") + deleteUrl +
         QStringLiteral(", inviteUrl: ") + inviteUrl + QStringLiteral(", tutorialUrl: ") + tutorialUrl +
         QLatin1Char(')');
}

}  // namespace quorvel
