#pragma once
// The configuration document of a connection and the core options written
// before it connects, both pure functions of the kept sessions, the mode and
// the deployment's settings.
//
// Document (compact JSON, members in a fixed order): log, dns (a remote
// resolver, a DNS-over-HTTPS resolver through the fragmenting direct
// outbound, a direct resolver, the system's, a blocking one; the node servers
// and the connectivity-check host resolved by fixed resolvers), the tun,
// mixed (127.0.0.1:12334) and DNS inbounds, the outbounds (selector "select"
// over "proxy-0".."proxy-n" with "auto" chosen, dns, direct, direct-fragment,
// bypass, block, then one proxy per session) and the controller settings.
// A trojan session gets TLS with its sni ("" without); any other type gets
// the node list's cipher as its method.
//
// Options: direct and remote DNS on the direct resolver, region cn (fast) or
// other (secure), the fixed local ports, DNS routing and the LAN bypass on,
// and two rules sending the service's own traffic around the tunnel:
// "full:<service host>" and, for a DNS name of two labels or more,
// "keyword:<the label before the top-level one>". An IP-literal or one-label
// host gets only the first rule (a keyword such as "0" would match far too
// much).

#include "app/features/home/models/vpn_connection_session.h"
#include "app/features/home/models/vpn_state.h"

#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "orv_singbox_plugin/features/config_option/data/config_options.h"
#include "orv_singbox_plugin/features/config_option/model/singbox_rule.h"

#include <QList>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace quorvel {

struct ConnectionSettings {
  QString dnsResolver;        // remote DNS of the document ("udp://" + address)
  QString directDnsResolver;  // the direct resolver: document and options
  QString dohUrl;
  QString dohHost;
  QStringList dohAddresses;   // fixed addresses of dohHost
  QString connectivityCheckHost;
  QString controllerSecret;
  QString serviceHost;
  std::optional<QString> serviceKeyword;

  static ConnectionSettings fromDeployment(const DeploymentSettings& deployment);
  bool operator==(const ConnectionSettings&) const = default;
};

Json buildConnectionDocument(const QList<VpnConnectionSession>& sessions, const ConnectionSettings& settings);
// The document as the compact text stored as a profile.
QString connectionDocumentText(const QList<VpnConnectionSession>& sessions, const ConnectionSettings& settings);

struct ConnectionOptions {
  QString directDnsAddress;
  singbox::Region region = singbox::Region::cn;
  qint64 mixedPort = 12334;
  qint64 tproxyPort = 13435;
  qint64 localDnsPort = 17650;
  bool enableDnsRouting = true;
  QString remoteDnsAddress;
  singbox::DomainStrategy remoteDnsDomainStrategy = singbox::DomainStrategy::automatic;
  bool bypassLan = true;
  std::vector<SingboxRule> singboxRules;

  static ConnectionOptions forMode(VpnMode mode, const ConnectionSettings& settings);
  bool operator==(const ConnectionOptions&) const = default;
};

// Writes the options in the order of the record above, each write finished
// before the next.
QCoro::Task<> writeConnectionOptions(ConfigOptions& options, ConnectionOptions values);

}  // namespace quorvel
