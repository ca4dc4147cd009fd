// Node entries, registration answers, the connection document and the core
// options written before a connect; the document run by the real core
// through a local ss-server and trojan.

#include "app/features/home/models/connection_document.h"
#include "libcore/app_document.h"
#include "libcore/peer_process.h"
#include "libcore/test_support.h"
#include "orv_singbox_plugin/support/profile_fixture.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Parsing throws on malformed text, so a typing error in a case makes the test fail and is not
// read as some other value.
Json parsed(const char* text) { return Json::parse(text); }

ConnectionSettings demoConnectionSettings() { return ConnectionSettings::fromDeployment(test::demoSettings()); }

// The entry has to be one that parseNodeItem accepts, because its result is dereferenced at once,
// and the answer one that does not make fromJson throw.
VpnConnectionSession session(const char* node, const char* answer) {
  return {*parseNodeItem(parsed(node)), StartConnectResponse::fromJson(parsed(answer))};
}

// The three differ on purpose. The first has one cipher in its list entry and another in its
// answer, which shows which one is used. The third has no sni and shares its answer's address with
// the first, which shows how a missing name and a repeated address are written. The entries mostly
// carry host names and the answers carry addresses, so the document also shows which of the two it
// takes.
QList<VpnConnectionSession> threeSessions() {
  return {
      session(R"({"id":11,"conn_host":"ss.example.net","conn_port":8388,"cipher":"aes-256-gcm"})",
              R"({"cipher":"ignored","conn_host":"203.0.113.5","conn_port":8388,"connect_id":11,
                  "wg_key":"ss-pass","node_type_client":"shadowsocks","sni":null})"),
      session(R"({"id":12,"conn_host":"tj.example.net","conn_port":443,"sni":"tj.example.net"})",
              R"({"cipher":null,"conn_host":"203.0.113.6","conn_port":443,"connect_id":12,
                  "wg_key":"tj-pass","node_type_client":"trojan","sni":"tj.example.net"})"),
      session(R"({"id":13,"conn_host":"tj2.example.net","conn_port":8443})",
              R"({"conn_host":"203.0.113.5","conn_port":8443,"connect_id":13,"wg_key":"tj2-pass",
                  "node_type_client":"trojan"})"),
  };
}

QString golden(const QString& name) {
  QFile file(QStringLiteral(QUORVEL_TEST_DIR "/app/features/home/golden/") + name);
  if (qEnvironmentVariableIsSet("QUORVEL_UPDATE_GOLDEN")) return {};
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
  // Trimming removes the newline that checkGolden puts at the end of the file.
  return QString::fromUtf8(file.readAll()).trimmed();
}

// With QUORVEL_UPDATE_GOLDEN set, the file is rewritten and nothing is compared, so such a run
// passes whatever the builder produced. Read the changed files before keeping them, and run again
// without the variable to get a real comparison.
void checkGolden(const QString& name, const QString& actual) {
  if (qEnvironmentVariableIsSet("QUORVEL_UPDATE_GOLDEN")) {
    QFile file(QStringLiteral(QUORVEL_TEST_DIR "/app/features/home/golden/") + name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(actual.toUtf8() + "\n");
    return;
  }
  EXPECT_EQ(actual, golden(name)) << name.toStdString();
}

}  // namespace

TEST(NodeItems, EntriesAreReadLenientlyAndBadOnesDropped) {
  test::LogCapture log;
  struct Case {
    const char* entry;
    std::optional<NodeItem> node;
  };
  // Two different entries lead to this node: one with connect_id, host and a port in text form,
  // the other with a null id beside connect_id and explicit nulls for the optional members.
  const NodeItem sevenTrojan{7, "h", 443, std::nullopt, std::nullopt, "trojan", std::nullopt};
  // Without node_type_client the cipher decides the type: "aes-256-gcm" makes the node
  // shadowsocks, while an empty, null or missing cipher makes it trojan. A type that is given is
  // kept as sent, even "vless". A port that is present but unreadable becomes 0, yet a missing
  // port drops the entry. An id may be digits in a text, but "abc" and 3.5 drop the entry.
  const Case cases[] = {
      {R"({"connect_id":7,"host":"h","port":"443"})", sevenTrojan},
      {R"({"id":null,"connect_id":7,"conn_host":"h","conn_port":443,"cipher":null,"sni":null})", sevenTrojan},
      {R"({"id":"12","conn_host":"a","conn_port":8388,"cipher":"aes-256-gcm","wg_key":"k"})",
       NodeItem{12, "a", 8388, QStringLiteral("aes-256-gcm"), std::nullopt, "shadowsocks", QStringLiteral("k")}},
      {R"({"id":1,"conn_host":"a","conn_port":1,"cipher":""})",
       NodeItem{1, "a", 1, QString(), std::nullopt, "trojan", std::nullopt}},
      {R"({"id":1,"conn_host":5,"conn_port":"x","node_type_client":"vless","sni":"s"})",
       NodeItem{1, "5", 0, std::nullopt, QStringLiteral("s"), "vless", std::nullopt}},
      {R"({"id":1,"conn_host":"a"})", std::nullopt},
      {R"({"conn_host":"a","conn_port":1})", std::nullopt},
      {R"({"id":"abc","conn_host":"a","conn_port":1})", std::nullopt},
      {R"({"id":3.5,"conn_host":"a","conn_port":1})", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseNodeItem(parsed(c.entry)), c.node) << c.entry;
  // Four of the entries above are dropped, but only two of them write this line; the count fixes
  // that difference too.
  EXPECT_EQ(log.lines().filter(QStringLiteral("parseNodeItem error: ")).size(), 2);

  EXPECT_EQ(coerceJsonMap(parsed(R"({"a":1})")), parsed(R"({"a":1})"));
  EXPECT_EQ(coerceJsonMap(parsed("[1]")), std::nullopt);
  const NodeItem withKey{1, "a", 2, std::nullopt, std::nullopt, "trojan", QStringLiteral("wg-secret")};
  // Unset members print as null, while a key that is present prints only as a mask, so a node can
  // be logged without showing it.
  EXPECT_EQ(withKey.toString(),
            QStringLiteral("NodeItem(connectId: 1, connHost: a, connPort: 2, cipher: null, sni: null, type: trojan, "
                           "wgKey: <masked>)"));
}

TEST(StartConnectAnswers, AreReadStrictlyAndNeverShowThePassword) {
  const char* full = R"({"cipher":"aes-256-gcm","conn_host":"h","conn_port":443.9,"connect_id":9,
                         "wg_key":"pw-123","node_type_client":"shadowsocks","sni":null})";
  // The port is cut to a whole number, so 443.9 becomes 443. That is the one leniency tested here:
  // a port sent as text is refused further down, although the node list accepts it.
  const StartConnectResponse answer = StartConnectResponse::fromJson(parsed(full));
  EXPECT_EQ(answer, (StartConnectResponse{QStringLiteral("aes-256-gcm"), "h", 443, 9, "pw-123", "shadowsocks",
                                          std::nullopt}));
  // The JSON form has to carry the real password to read back as equal; only toString masks it.
  EXPECT_EQ(StartConnectResponse::fromJson(answer.toJson()), answer);
  EXPECT_EQ(answer.toString(), QStringLiteral("StartConnectResponse(cipher: aes-256-gcm, connHost: h, connPort: 443, "
                                              "connectId: 9, wgKey: <masked>, type: shadowsocks, sni: null)"));
  // The node is a default one, so the answer is the only place the password could leak from.
  EXPECT_FALSE((VpnConnectionSession{NodeItem{}, answer}.toString().contains(QStringLiteral("pw-123"))));

  // Each violation: a member missing, or of the wrong type.
  for (const char* broken : {
           R"({"conn_host":"h","conn_port":1,"connect_id":1,"node_type_client":"trojan"})",
           R"({"conn_host":"h","conn_port":"443","connect_id":1,"wg_key":"k","node_type_client":"trojan"})",
           R"({"conn_host":"h","conn_port":1,"wg_key":"k","node_type_client":"trojan"})",
           R"({"conn_host":null,"conn_port":1,"connect_id":1,"wg_key":"k","node_type_client":"trojan"})",
           R"({"conn_host":"h","conn_port":1,"connect_id":1,"wg_key":"k","node_type_client":"trojan","sni":5})",
           R"({"conn_host":"h","conn_port":1,"connect_id":1,"wg_key":"k","node_type_client":"trojan","cipher":[]})",
           R"({"conn_host":"h","conn_port":1,"connect_id":1,"wg_key":7,"node_type_client":"trojan"})",
           R"([1])",
       }) {
    // cipher and sni may be missing or null, but not of another type; the other members are
    // required. A malformed case text would not pass by accident, since the parser throws an
    // exception of another type.
    EXPECT_THROW(StartConnectResponse::fromJson(parsed(broken)), std::invalid_argument) << broken;
  }
}

TEST(ConnectionDocument, MatchesTheGoldenDocumentsForOneAndThreeSessions) {
  const QList<VpnConnectionSession> sessions = threeSessions();
  // Taking the first session alone and then all three covers both sizes of the proxy group with
  // the same data.
  checkGolden(QStringLiteral("document_one_session.json"),
              connectionDocumentText(sessions.mid(0, 1), demoConnectionSettings()));
  checkGolden(QStringLiteral("document_three_sessions.json"),
              connectionDocumentText(sessions, demoConnectionSettings()));

  // The golden files already cover the whole text. These checks name the details that are easy to
  // lose when those files are regenerated.
  const Json document = buildConnectionDocument(sessions, demoConnectionSettings());
  // One tag per session, numbered from 0 in the order of the list. The sessions' own outbounds
  // stand at positions 6 to 8, so a fixed outbound added before them shifts the indices used
  // below.
  EXPECT_EQ(document["outbounds"][0]["outbounds"], Json::array({"proxy-0", "proxy-1", "proxy-2"}));
  EXPECT_EQ(document["outbounds"][6]["method"], "aes-256-gcm");  // the list's cipher, not the answer's
  // The third session has no sni, and the member is written as an empty text, not left out.
  EXPECT_EQ(document["outbounds"][8]["tls"]["server_name"], "");
  // The addresses come from the answers, one per session and in order. The first and third share
  // one, and the repeat is kept.
  EXPECT_EQ(document["dns"]["rules"][0]["domain"], Json::array({"203.0.113.5", "203.0.113.6", "203.0.113.5"}));
}

TEST(ConnectionDocument, IsTheDocumentTheCoresTestsRun) {
  // The core's suites build their documents with libcore_test::appDocument;
  // it must stay this builder's output for the same sessions and settings.
  ConnectionSettings settings;
  // These values have to match what appDocument writes by itself, which takes only the sessions as
  // its argument. A change on either side has to be made on the other as well, the order of the
  // addresses included.
  settings.dnsResolver = QStringLiteral("1.1.1.1");
  settings.directDnsResolver = QStringLiteral("223.5.5.5");
  settings.dohUrl = QStringLiteral("https://dns.google/dns-query");
  settings.dohHost = QStringLiteral("dns.google");
  settings.dohAddresses = {"8.8.8.8", "8.8.4.4", "8.8.8.9", "8.8.4.5", "2001:4860:4860::8888", "2001:4860:4860::8844"};
  settings.connectivityCheckHost = QStringLiteral("cp.cloudflare.com");
  settings.controllerSecret = QStringLiteral("AbCdEfGhIjKlMnOp");
  const std::vector<libcore_test::Session> fixture = {
      {"shadowsocks", "ss.example.net", 8388, "secret-1", "aes-256-gcm", ""},
      {"trojan", "tj.example.net", 443, "secret-2", "", "tj.example.net"},
  };
  QList<VpnConnectionSession> sessions;
  for (const auto& s : fixture) {
    VpnConnectionSession kept;
    // An empty text in the fixture means "not given", so the optional stays unset; a set but empty
    // cipher would be another input to the builder.
    if (!s.method.empty()) kept.node.cipher = QString::fromStdString(s.method);
    kept.start.type = QString::fromStdString(s.type);
    kept.start.connHost = QString::fromStdString(s.host);
    kept.start.connPort = s.port;
    kept.start.wgKey = QString::fromStdString(s.password);
    if (!s.sni.empty()) kept.start.sni = QString::fromStdString(s.sni);
    sessions << kept;
  }
  // Comparing the dumped texts covers the order of array elements and the form of numbers as well
  // as the values.
  EXPECT_EQ(buildConnectionDocument(sessions, settings).dump(), libcore_test::appDocument(fixture).dump());
}

TEST(ConnectionOptions, AreWrittenInOrderAndOnlyTheRegionFollowsTheMode) {
  test::TempDir dir;
  auto store = PreferenceStore::open(dir.file(QStringLiteral("p.json")));
  ConfigOptions options(*store, test::demoSettings());
  // Filled by the change signals below, so it records the order in which the options really
  // changed, not the order in which they were requested.
  QStringList written;
  const std::pair<Observable*, const char*> watched[] = {
      {&options.directDnsAddress(), "direct-dns"}, {&options.region(), "region"},
      {&options.mixedPort(), "mixed-port"},        {&options.tproxyPort(), "tproxy-port"},
      {&options.localDnsPort(), "local-dns-port"}, {&options.enableDnsRouting(), "dns-routing"},
      {&options.remoteDnsAddress(), "remote-dns"}, {&options.remoteDnsDomainStrategy(), "remote-strategy"},
      {&options.bypassLan(), "bypass-lan"},        {&options.singboxRules(), "rules"},
  };
  for (auto [holder, name] : watched) {
    // The name is copied into the handler because the loop variable is gone by the time a signal
    // arrives; the list is captured by reference so that all handlers append to the same one.
    QObject::connect(holder, &Observable::changed, holder, [&written, name] { written << QLatin1String(name); });
  }

  const ConnectionSettings settings = demoConnectionSettings();
  test::runSync(writeConnectionOptions(options, ConnectionOptions::forMode(VpnMode::fast, settings)));
  // Each option shows up exactly once, so a write that is added, repeated, dropped or moved breaks
  // this comparison.
  EXPECT_EQ(written, (QStringList{"direct-dns", "region", "mixed-port", "tproxy-port", "local-dns-port", "dns-routing",
                                  "remote-dns", "remote-strategy", "bypass-lan", "rules"}));
  SingboxConfigOption fast = options.build();
  EXPECT_EQ(fast.region, QStringLiteral("cn"));
  EXPECT_EQ(fast.directDnsAddress, test::demoSettings().directDnsResolver);
  EXPECT_EQ(fast.remoteDnsAddress, QStringLiteral("udp://") + test::demoSettings().directDnsResolver);
  EXPECT_EQ(fast.mixedPort, 12334);
  EXPECT_TRUE(fast.bypassLan);

  test::runSync(writeConnectionOptions(options, ConnectionOptions::forMode(VpnMode::secure, settings)));
  SingboxConfigOption secure = options.build();
  EXPECT_EQ(secure.region, QStringLiteral("other"));
  // With the region made equal, comparing the whole options shows that nothing else depends on the
  // mode, including members this test does not name.
  secure.region = fast.region;
  EXPECT_EQ(secure, fast);
}

TEST(ConnectionOptions, TheServiceKeywordRuleOnlyForDnsNames) {
  struct Case {
    const char* baseUrl;
    std::vector<const char*> domains;
  };
  for (const Case& c : {
           Case{"http://127.0.0.1:18765", {"full:127.0.0.1"}},
           Case{"https://[2001:db8::1]:443", {"full:2001:db8::1"}},
           Case{"http://localhost:8080", {"full:localhost"}},
           Case{"https://api.quorvel.example", {"full:api.quorvel.example", "keyword:quorvel"}},
           Case{"https://quorvel.example/", {"full:quorvel.example", "keyword:quorvel"}},
       }) {
    DeploymentSettings deployment = test::demoSettings();
    deployment.serviceBaseUrl = QString::fromLatin1(c.baseUrl);
    const ConnectionOptions options =
        ConnectionOptions::forMode(VpnMode::fast, ConnectionSettings::fromDeployment(deployment));
    std::vector<std::string> domains;
    for (const SingboxRule& rule : options.singboxRules) {
      EXPECT_EQ(rule.outbound, singbox::RuleOutbound::bypass);
      EXPECT_EQ(rule.network, singbox::RuleNetwork::tcpAndUdp);
      domains.push_back(rule.domains.value_or(QString()).toStdString());
    }
    // Compares the order too: the exact host comes first, then the keyword.
    EXPECT_EQ(domains, std::vector<std::string>(c.domains.begin(), c.domains.end())) << c.baseUrl;
  }
}

namespace {

// The document of one registered node, run by the real core: bytes reach a
// local HTTP server through the node, and stop doing so once the node is gone.
struct DocumentRun : ::testing::Test {
  test::LogCapture log;
  test::TempDir dir;
  // The order of these members matters: the store needs the directory and the options need the
  // store, and members are built from top to bottom.
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("p.json")));
  ConfigOptions options{*store, test::demoSettings()};
  // Its body is what fetch() returns when the whole path works, so the text itself proves that the
  // bytes arrived.
  libcore_test::HttpServer target{200, "through the node"};
  quint16 mixedPort = test::freePort();

  void SetUp() override {
    // The core is shared by all tests in the process, so it is set up once, by whichever test runs
    // first. The flag is set only after the assertion, which leaves the next test to try again if
    // the setup failed.
    static bool setUp = false;
    if (!setUp) {
      ASSERT_TRUE(test::runSync(test::sharedCore().setup(AppDirectories{dir.path(), dir.path(), dir.path()}, false)).ok());
      setUp = true;
    }
    // The app's options, with the mixed port free and loopback traffic sent
    // through the proxies (the app bypasses LAN addresses, and its rules send
    // the demo service's own address, 127.0.0.1, around the tunnel).
    test::runSync(options.serviceMode().update(singbox::ServiceMode::proxy));
    // Comes before the single updates below, because it writes the mixed port, the LAN bypass and
    // the rules itself and would undo them.
    test::runSync(writeConnectionOptions(options, ConnectionOptions::forMode(VpnMode::fast, demoConnectionSettings())));
    test::runSync(options.mixedPort().update(mixedPort));
    test::runSync(options.bypassLan().update(false));
    test::runSync(options.singboxRules().update({}));
  }
  // The core outlives the test, so it is stopped here for the next one to start with its own
  // document and port.
  void TearDown() override { test::runSync(test::sharedCore().stop()); }

  // Gives the body, or an empty text when the request fails: -s keeps curl quiet and the limit of
  // five seconds ends a request that gets no answer. The tests use that empty text as the sign
  // that the path is broken.
  std::string fetch() {
    return libcore_test::runCommand("curl -s --max-time 5 --socks5 127.0.0.1:" + std::to_string(mixedPort) +
                                    " http://127.0.0.1:" + std::to_string(target.port()) + "/");
  }

  // Parses the node's list entry and answer as the connect flow does, writes
  // the document, has the core check and start it.
  void run(const std::string& entry, const std::string& answer) {
    const std::optional<NodeItem> node = parseNodeItem(Json::parse(entry));
    ASSERT_TRUE(node.has_value());
    const VpnConnectionSession kept{*node, StartConnectResponse::fromJson(Json::parse(answer))};
    // The builder's text goes to written.json. The core is given both paths for the check and is
    // then started from document.json, which this code does not write itself.
    const QString path = dir.file(QStringLiteral("document.json"));
    const QString written = dir.file(QStringLiteral("written.json"));
    QFile file(written);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(connectionDocumentText({kept}, demoConnectionSettings()).toUtf8());
    // Closed before the check, so that the buffered text is in the file when the core reads it.
    file.close();
    FFISingboxService& core = test::sharedCore();
    const CoreResult checked = test::runSync(core.validateConfigByPath(path, written, false));
    ASSERT_TRUE(checked.ok()) << checked.error().toStdString();
    // The options go in before the start, because they carry the mixed port on which fetch()
    // expects the core to listen.
    ASSERT_TRUE(test::runSync(core.changeOptions(options.build().toJsonText())).ok());
    const CoreResult started = test::runSync(core.start(path, false));
    ASSERT_TRUE(started.ok()) << started.error().toStdString();
  }
};

}  // namespace

TEST_F(DocumentRun, CarriesBytesThroughAShadowsocksNode) {
  // A missing tool is a failure and not a skip, so a machine without curl cannot report this path
  // as tested.
  if (!libcore_test::haveCurl()) GTEST_FAIL() << "curl is not installed";
  // Held by pointer so that the node can be taken down in the middle of the test.
  auto node = std::make_unique<libcore_test::ShadowsocksServer>(dir.path().toStdString(), "aes-256-gcm", "ss node pw");
  ASSERT_TRUE(node->ready()) << node->log();
  const std::string port = std::to_string(node->port());
  // The entry has its id and port as texts and the answer has them as numbers, the forms that the
  // lenient and the strict reader each accept. The answer's cipher is null, so the method can only
  // come from the entry.
  run(R"({"id":"21","conn_host":"127.0.0.1","conn_port":")" + port + R"(","cipher":"aes-256-gcm"})",
      R"({"cipher":null,"conn_host":"127.0.0.1","conn_port":)" + port +
          R"(,"connect_id":21,"wg_key":"ss node pw","node_type_client":"shadowsocks","sni":null})");
  EXPECT_EQ(fetch(), "through the node");
  node.reset();
  // The target server is still up, so an empty result shows that the first fetch went through the
  // node and did not reach the target directly.
  EXPECT_EQ(fetch(), "");
}

TEST_F(DocumentRun, CarriesBytesThroughATrojanNode) {
  if (!libcore_test::haveCurl()) GTEST_FAIL() << "curl is not installed";
  auto node = std::make_unique<libcore_test::TrojanServer>(dir.path().toStdString(), "tj node pw", test::freePort());
  ASSERT_TRUE(node->ready()) << node->log();
  const std::string port = std::to_string(node->port());
  // There is no cipher and no type in the entry, so it reads as trojan, in agreement with the
  // answer. The name "localhost" is given in both, while the connection itself goes to the
  // address.
  run(R"({"id":22,"conn_host":"127.0.0.1","conn_port":)" + port + R"(,"sni":"localhost"})",
      R"({"conn_host":"127.0.0.1","conn_port":)" + port +
          R"(,"connect_id":22,"wg_key":"tj node pw","node_type_client":"trojan","sni":"localhost"})");
  EXPECT_EQ(fetch(), "through the node");
  node.reset();
  // As with the other node type, only the node is gone here; a result that still arrived would
  // mean the traffic had gone around it.
  EXPECT_EQ(fetch(), "");
}
