// The node endpoints of quorvel-service through the app's ApiClient (node
// lists by region, members-only regions, start_connect, alerts, the
// connectivity check), and scripts/demo-nodes with real ss-server and trojan.

#include "app/features/home/models/node_item.h"
#include "app/features/home/models/start_connect_response.h"
#include "../auth/service_fixture.h"

#include <QDir>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <signal.h>

using namespace quorvel;

namespace {

const char* const kMembersOnlyMsg = "该线路为会员专享，请开通会员后使用";

// One list request held as data, so that tests can loop over several and name each in failure
// output. The body is sent only when `get` is false; ask() leaves it out of a GET, which is why
// kAuto can carry a JSON null there.
struct NodeRequest {
  const char* name;
  bool get;
  const char* path;
  Json body;
};

const NodeRequest kAuto{"auto", true, "/api/auto_node_list", nullptr};
const NodeRequest kFreeJp{"free JP", false, "/api/node_list_free", {{"iso_code", "JP"}}};
const NodeRequest kPaidUs{"paid US", false, "/api/node_list", {{"iso_code", "US"}}};
const NodeRequest kPaidSg{"paid SG", false, "/api/node_list", {{"iso_code", "SG"}}};

// Reduces a reply to its node ids in the order served. A reply without an array gives an empty
// list, and an entry that parseNodeItem refuses is left out, so a malformed node shows up as a
// missing id. Because empty can mean refused or really empty, tests check the error code or
// succeeded() as well.
QList<qint64> ids(const ApiResponse& r) {
  QList<qint64> out;
  if (!r.data || !r.data->is_array()) return out;
  for (const Json& entry : *r.data) {
    if (auto item = parseNodeItem(entry)) out << item->connectId;
  }
  return out;
}

// True once a single character lies in U+4E00 to U+9FFF. Punctuation and characters stored as
// surrogate pairs do not count.
bool hasChinese(const QString& text) {
  for (QChar c : text) {
    if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff) return true;
  }
  return false;
}

// Tests only that a TCP connection opens within a second; nothing is said in the server's
// protocol, and the socket closes on return.
bool accepts(int port) {
  QTcpSocket socket;
  socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
  return socket.waitForConnected(1000);
}

// A file that cannot be opened reads the same as an empty one, so callers see a missing file as
// unparsable JSON or as a process that is gone.
QByteArray readAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test starts as a signed-in guest. The token and the stored user are asserted here because
// grantVip() and the tests with a second service dereference them; a fatal failure in SetUp keeps
// the test body from running.
struct NodeService : test::AuthWorld {
  void SetUp() override {
    AuthWorld::SetUp();
    test::runSync(makeAuth()->guestLogin());
    ASSERT_TRUE(storedToken().has_value());
    ASSERT_TRUE(storedUser().has_value());
  }

  ApiResponse ask(const NodeRequest& request) {
    return test::runSync(request.get ? api().get(QString::fromLatin1(request.path))
                                     : api().post(QString::fromLatin1(request.path), request.body));
  }
  ApiResponse startConnect(Json id) {
    return test::runSync(api().post(QStringLiteral("/api/start_connect"), {{"id", id}}));
  }

  // A VIP entry for the signed-in guest, named by the id of its user info.
  void grantVip(long long expireAt, int isForever = 0) {
    // `expireAt` is in seconds since the epoch. The stored id is text and goes out as a number. A
    // failed assertion leaves only this helper, so the calling test carries on and fails again
    // where membership matters.
    const Json answer = service.admin(
        "POST", QStringLiteral("/__admin/vip"),
        {{"id", storedUser()->id.toLongLong()}, {"vip_level", 1}, {"expire_at", expireAt}, {"is_forever", isForever}});
    ASSERT_EQ(answer["ok"], true) << answer.dump();
  }
  long long nowSeconds() const { return QDateTime::currentSecsSinceEpoch(); }
};

}  // namespace

TEST_F(NodeService, EachListRequestServesItsNodesAndTheMembersRegionOnlyToMembers) {
  struct Case {
    NodeRequest request;
    QList<qint64> nodes;
    bool membersOnly;
  };
  // Node 103 is in the automatic list for everyone, while the US region that holds it is refused
  // to non-members: the restriction applies to the region request, not to each appearance of the
  // node.
  const Case cases[] = {
      {kAuto, {101, 102, 103}, false},
      {kFreeJp, {101, 102}, false},
      {kPaidUs, {103}, true},
  };
  // Without a VIP entry, then with an expired one, then with an active one.
  for (int stage = 0; stage < 3; ++stage) {
    // An entry that ran out a minute ago must count like no entry at all, so stage 1 expects the
    // same refusals as stage 0.
    if (stage == 1) grantVip(nowSeconds() - 60);
    if (stage == 2) grantVip(nowSeconds() + 3600);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.request.name) + ", stage " + std::to_string(stage));
      const ApiResponse r = ask(c.request);
      if (c.membersOnly && stage < 2) {
        EXPECT_EQ(r.errorCode, 40041);
        EXPECT_EQ(r.msg, QString::fromUtf8(kMembersOnlyMsg));
        EXPECT_EQ(ids(r), QList<qint64>{});
        // A refused reply has no payload to look into, and the checks below dereference `r.data`.
        continue;
      }
      ASSERT_TRUE(r.succeeded()) << r.toString().toStdString();
      EXPECT_EQ(ids(r), c.nodes);
      EXPECT_EQ(r.alert, std::nullopt);
      for (const Json& entry : *r.data) {
        EXPECT_FALSE(entry.contains("password") || entry.contains("wg_key")) << entry.dump();
        EXPECT_EQ(entry["conn_host"], "127.0.0.1");
        EXPECT_TRUE(entry["conn_port"].is_number_integer());
        // The two sides must agree: a shadowsocks node has a cipher, and a node of another type
        // has no such member, not even an empty one.
        EXPECT_EQ(entry.contains("cipher"), entry["node_type_client"] == "shadowsocks") << entry.dump();
      }
      // The built-in passwords are this prefix plus the node id, such as demo-node-101, so
      // searching the whole dump finds one under whatever key it might appear.
      EXPECT_EQ(r.data->dump().find("demo-node-"), std::string::npos);  // no password anywhere
    }
  }
}

TEST_F(NodeService, StartConnectGivesAListedNodeWithItsPassword) {
  // With an active entry, membership cannot be the reason for a refusal below.
  grantVip(nowSeconds() + 3600);
  // Capturing starts before the first request, so the log covers the list as well as the replies
  // that do carry passwords.
  test::LogCapture log;
  const ApiResponse list = ask(kAuto);
  ASSERT_TRUE(list.succeeded());
  std::set<qint64> connectIds;
  for (const Json& entry : *list.data) {
    const NodeItem item = *parseNodeItem(entry);
    SCOPED_TRACE(item.toString().toStdString());
    // The id sent is the node's, taken from the list; the `connectId` that comes back belongs to
    // the new connection and is collected below.
    const ApiResponse r = startConnect(item.connectId);
    ASSERT_TRUE(r.succeeded()) << r.toString().toStdString();
    const StartConnectResponse details = StartConnectResponse::fromJson(*r.data);  // read as the client reads it
    EXPECT_EQ(details.connHost, item.connHost);
    EXPECT_EQ(details.connPort, item.connPort);
    EXPECT_EQ(details.type, item.type);
    EXPECT_EQ(details.cipher, item.cipher);
    EXPECT_EQ(details.sni, item.sni);
    EXPECT_EQ(details.wgKey, QStringLiteral("demo-node-%1").arg(item.connectId));
    connectIds.insert(details.connectId);
  }
  // A repeated id would collapse in the set and leave fewer than three.
  EXPECT_EQ(connectIds.size(), 3u);  // every connection gets its own id
  EXPECT_FALSE(log.contains(QStringLiteral("demo-node-")));
}

TEST_F(NodeService, UnknownRegionsNodesAndMalformedRequestsAreRefused) {
  struct Case {
    const char* name;
    const char* path;
    Json body;
    qint64 code;
  };
  // 40004 stands for a region the asked list does not have, 40005 for a node that does not exist,
  // and 1001 for a missing or wrongly typed member. Regions are looked up per list: US exists in
  // the full list, yet the free list answers 40004 for it.
  const Case cases[] = {
      {"full-list region asked of the free list", "/api/node_list_free", {{"iso_code", "US"}}, 40004},
      {"free region asked of the full list", "/api/node_list", {{"iso_code", "JP"}}, 40004},
      {"unknown region", "/api/node_list", {{"iso_code", "ZZ"}}, 40004},
      {"no region", "/api/node_list_free", Json::object(), 1001},
      {"unknown node", "/api/start_connect", {{"id", 999}}, 40005},
      {"node id as a text", "/api/start_connect", {{"id", "101"}}, 1001},
  };
  // As a member, the user gets 40004 for a region because it is unknown there, with 40041 ruled
  // out.
  grantVip(nowSeconds() + 3600);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ApiResponse r = test::runSync(api().post(QString::fromLatin1(c.path), c.body));
    EXPECT_EQ(r.errorCode, c.code);
    EXPECT_TRUE(hasChinese(r.msg)) << r.msg.toStdString();
  }

  // Signed out (no bearer token): every node endpoint answers 401.
  ASSERT_EQ(test::runSync(makeAuth()->logoutServer()), std::nullopt);
  // Makes sure the 401 answers below come from requests without a token, not from a token still
  // held by the client and rejected by the service.
  ASSERT_FALSE(session->token().has_value());
  for (const NodeRequest& request : {kAuto, kFreeJp, kPaidUs}) {
    EXPECT_EQ(ask(request).errorCode, 401) << request.name;
  }
  // 101 is an existing node, so the missing sign-in has to be what is refused.
  EXPECT_EQ(startConnect(101).errorCode, 401);
}

TEST_F(NodeService, AnAlertGoesWithItsRegionAndCanBeInjectedOrTakenAway) {
  grantVip(nowSeconds() + 3600);
  // Uses EXPECT because gtest's ASSERT macros need a function returning void, and this lambda
  // returns the alert.
  const auto alertOf = [this](const NodeRequest& request) {
    const ApiResponse r = ask(request);
    EXPECT_TRUE(r.succeeded()) << request.name;
    EXPECT_EQ(ids(r).isEmpty(), false) << request.name;  // the payload is untouched
    return r.alert;
  };
  const QString sgAlert = QStringLiteral("新加坡线路晚间高峰期可能较慢，建议优先选择自动匹配");
  EXPECT_EQ(alertOf(kPaidSg), sgAlert);
  EXPECT_EQ(alertOf(kPaidUs), std::nullopt);
  EXPECT_EQ(alertOf(kAuto), std::nullopt);

  // A fault belongs to a path, so it reaches every region asked for through that path, SG
  // included.
  service.fault(QStringLiteral("/api/node_list"), {{"alert", "US 线路维护中"}});
  // A JSON null takes an alert away, where a string puts one in.
  service.fault(QStringLiteral("/api/auto_node_list"), {{"alert", nullptr}});
  EXPECT_EQ(alertOf(kPaidUs), QStringLiteral("US 线路维护中"));
  EXPECT_EQ(alertOf(kPaidSg), QStringLiteral("US 线路维护中"));  // the path's fault wins over the region's alert
  EXPECT_EQ(alertOf(kAuto), std::nullopt);
  // /api/node_list_free begins with the faulted /api/node_list but stays without its alert, so
  // paths are not matched by prefix.
  EXPECT_EQ(alertOf(kFreeJp), std::nullopt);

  // The newer fault for the same path replaces the injected text, and its null also silences the
  // alert SG has of its own.
  service.fault(QStringLiteral("/api/node_list"), {{"alert", nullptr}});
  EXPECT_EQ(alertOf(kPaidSg), std::nullopt);
  // Without faults the region's own alert shows again, so faults cover the catalogue's alerts and
  // do not overwrite them.
  service.clearFaults();
  EXPECT_EQ(alertOf(kPaidSg), sgAlert);
}

TEST_F(NodeService, AReplacedCatalogueIsServedAndAMalformedOneIsRefused) {
  // Node 7 is only in the free list and node 8 only in the full list, which decides who may
  // connect to them below. The automatic list is left out on purpose to see what its absence
  // gives.
  const Json catalogue = {
      {"nodes", Json::array({{{"id", 7},
                              {"conn_host", "10.0.0.7"},
                              {"conn_port", 8388},
                              {"node_type_client", "shadowsocks"},
                              {"cipher", "aes-128-gcm"},
                              {"password", "pw-7"}},
                             {{"id", 8},
                              {"conn_host", "10.0.0.8"},
                              {"conn_port", 443},
                              {"node_type_client", "trojan"},
                              {"password", "pw-8"}}})},
      {"free", {{"JP", {7}}}},
      {"all", {{"KR", {8}}}},
      {"alerts", {{"JP", "日本线路提示"}}},
  };
  ASSERT_EQ(service.admin("POST", QStringLiteral("/__admin/nodes"), catalogue)["ok"], true);

  const ApiResponse automatic = ask(kAuto);
  ASSERT_TRUE(automatic.succeeded());
  // A catalogue without "auto" gives a successful empty list, unlike a missing region, which is
  // the error 40004.
  EXPECT_EQ(*automatic.data, Json::array());
  const ApiResponse jp = ask(kFreeJp);
  EXPECT_EQ(ids(jp), QList<qint64>{7});
  EXPECT_EQ(jp.alert, QStringLiteral("日本线路提示"));
  EXPECT_EQ(ask(kPaidUs).errorCode, 40004);  // the old regions are gone
  EXPECT_EQ(startConnect(101).errorCode, 40005);

  // A node listed in the full list only is for members, also when asked for by id.
  ApiResponse eight = startConnect(8);
  EXPECT_EQ(eight.errorCode, 40041);
  EXPECT_EQ(eight.msg, QString::fromUtf8(kMembersOnlyMsg));
  // Still without a VIP entry: node 7 is in the free list, so its password is handed out.
  EXPECT_EQ(StartConnectResponse::fromJson(*startConnect(7).data).wgKey, QStringLiteral("pw-7"));
  // An expiry of 0 is long past, so only `is_forever` can make this entry count.
  grantVip(0, 1);
  eight = startConnect(8);
  ASSERT_TRUE(eight.succeeded());
  const StartConnectResponse details = StartConnectResponse::fromJson(*eight.data);
  // Members absent from the trojan node reach the client as no value, not as empty text.
  EXPECT_EQ(details.cipher, std::nullopt);
  EXPECT_EQ(details.sni, std::nullopt);
  EXPECT_EQ(details.wgKey, QStringLiteral("pw-8"));

  // One way to spoil the catalogue: `change` edits a copy in place, and `error` is a fragment that
  // the service's refusal has to contain.
  struct Broken {
    const char* name;
    std::function<void(Json&)> change;
    const char* error;
  };
  // Index 0 is the shadowsocks node 7 and index 1 the trojan node 8. Renaming 8 to 7 also leaves
  // KR listing an undefined 8, yet the answer must name the duplicate. 70000 is above 65535, the
  // highest port.
  const Broken broken[] = {
      {"an id defined twice", [](Json& c) { c["nodes"][1]["id"] = 7; }, "defined twice"},
      {"a listed id not defined", [](Json& c) { c["all"]["KR"] = {9}; }, "node 9 is not in"},
      {"shadowsocks without a cipher", [](Json& c) { c["nodes"][0].erase("cipher"); }, "cipher"},
      {"no password", [](Json& c) { c["nodes"][1].erase("password"); }, "password"},
      {"port out of range", [](Json& c) { c["nodes"][0]["conn_port"] = 70000; }, "conn_port"},
      {"an unknown protocol", [](Json& c) { c["nodes"][1]["node_type_client"] = "vmess"; }, "node_type_client"},
      {"regions as a list", [](Json& c) { c["free"] = Json::array({7}); }, "free"},
      {"a misspelt member", [](Json& c) { c["alert"] = Json::object(); }, "unknown member"},
      {"not an object", [](Json& c) { c = Json::array(); }, "expected an object"},
  };
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.name);
    // A fresh copy per case keeps one change from hiding the effect of the next.
    Json changed = catalogue;
    b.change(changed);
    const Json answer = service.admin("POST", QStringLiteral("/__admin/nodes"), changed);
    EXPECT_EQ(answer["ok"], false);
    // The default makes an answer without "error" fail this expectation instead of throwing.
    EXPECT_NE(answer.value("error", std::string()).find(b.error), std::string::npos) << answer.dump();
  }
  EXPECT_EQ(ids(ask(kFreeJp)), QList<qint64>{7});  // the catalogue in use stays
}

TEST_F(NodeService, TheConnectivityCheckAnswers204WithoutSignatureOrToken) {
  // A plain network manager is used instead of the ApiClient, so nothing is added to the request.
  QNetworkAccessManager nam;
  // The manager is the reply's parent and would delete it too. Declared after `nam`, the pointer
  // is destroyed first and takes the reply out of the manager's children, so it is deleted once.
  std::unique_ptr<QNetworkReply> reply(nam.get(QNetworkRequest(QUrl(service.baseUrl() + "/generate_204"))));
  ASSERT_TRUE(test::waitUntil([&] { return reply->isFinished(); }));
  EXPECT_EQ(reply->error(), QNetworkReply::NoError) << reply->errorString().toStdString();
  EXPECT_EQ(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 204);
  EXPECT_EQ(reply->readAll(), QByteArray());
}

TEST_F(NodeService, AServiceStartedWithANodesFileServesThoseNodes) {
  const QString file = dir.file(QStringLiteral("nodes.json"));
  QFile out(file);
  ASSERT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(R"({"nodes": [{"id": 42, "conn_host": "127.0.0.1", "conn_port": 18388, "node_type_client": "shadowsocks",
                           "cipher": "chacha20-ietf-poly1305", "password": "from-the-file"}],
               "auto": [42], "alerts": {"auto": "自动匹配提示"}})");
  // Closing flushes the text to disk before the new process reads the file.
  out.close();
  test::ServiceProcess fromFile({QStringLiteral("--nodes"), file});
  ASSERT_TRUE(fromFile.baseUrl().startsWith(QStringLiteral("http://127.0.0.1:")));
  // The token was issued by the fixture's service, so this second process has to be told about it
  // before the client is pointed at it.
  fromFile.knowToken(*storedToken());
  useService(fromFile.baseUrl());

  const ApiResponse automatic = ask(kAuto);
  EXPECT_EQ(ids(automatic), QList<qint64>{42});
  EXPECT_EQ(automatic.alert, QStringLiteral("自动匹配提示"));
  EXPECT_EQ(ask(kFreeJp).errorCode, 40004);
  const ApiResponse details = startConnect(42);
  ASSERT_TRUE(details.succeeded());
  EXPECT_EQ(StartConnectResponse::fromJson(*details.data).wgKey, QStringLiteral("from-the-file"));

  // A nodes file that is not a catalogue keeps the service from starting.
  QFile bad(dir.file(QStringLiteral("bad.json")));
  ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
  // The node has an id but no host, port, type or password.
  bad.write(R"({"nodes": [{"id": 1}]})");
  bad.close();
  test::ServiceProcess refused({QStringLiteral("--nodes"), bad.fileName()});
  // An empty base URL is how ServiceProcess shows that the service did not come up.
  EXPECT_EQ(refused.baseUrl(), QString());
}

namespace {

// scripts/demo-nodes (or a shell that started it) with its "nodes:" line read.
struct DemoNodes {
  // Declared before the process, so the directory is destroyed after it and stays in place while
  // the destructor stops the script.
  test::TempDir dir;
  QProcess process;
  QString output;
  Json nodes;
  std::vector<int> ports;
  qint64 scriptPid = 0;  // started via the shell: the script's own process

  // `viaShell`: started by `bash -c 'demo-nodes DIR & wait'`, which can then
  // die on its own.
  explicit DemoNodes(bool viaShell) {
    // Error output is mixed into `output`, so a script that fails early leaves its reason in
    // said().
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (viaShell) {
      // After -c and its command, bash takes the next arguments as $0 and $1, so the script path
      // and directory need no quoting inside the command. The echo reports the script's process
      // id, and `wait` keeps the shell alive as its parent.
      process.start(QStringLiteral("bash"),
                    {QStringLiteral("-c"), QStringLiteral("\"$0\" \"$1\" & echo \"script: $!\"; wait"),
                     QStringLiteral(QUORVEL_DEMO_NODES_SCRIPT), dir.path()});
    } else {
      process.start(QStringLiteral(QUORVEL_DEMO_NODES_SCRIPT), {dir.path()});
    }
    test::waitUntil(
        [this] {
          // The state is taken before the read, so when it says the process has ended, what was
          // left in the pipe is still collected and judged by ready(). Ending early also stops the
          // wait without using up its time.
          const bool ended = process.state() == QProcess::NotRunning;
          output += QString::fromUtf8(process.readAll());
          return ready() || ended;
        },
        30000);
    if (viaShell) {
      const qsizetype at = output.indexOf(QStringLiteral("script: "));
      // The 8 is the length of the marker. From "script: 4321\nnodes: ..." this cuts "4321" and
      // stores 4321; text that is not a number gives 0, which the destructor takes as no process.
      if (at >= 0) scriptPid = output.mid(at + 8).section(QLatin1Char('\n'), 0, 0).trimmed().toLongLong();
    }
    // Exceptions are off, so a missing or broken file gives a discarded value that is not an
    // object, and `ports` stays empty.
    nodes = Json::parse(readAll(dir.file(QStringLiteral("nodes.json"))).toStdString(), nullptr, false);
    if (nodes.is_object() && nodes["nodes"].is_array()) {
      for (const Json& n : nodes["nodes"]) ports.push_back(n.value("conn_port", 0));
    }
  }
  ~DemoNodes() {
    // Asks politely first, then kills after ten seconds. In shell mode this reaches only the
    // shell, which is why the script itself is dealt with separately below.
    if (process.state() != QProcess::NotRunning) {
      process.terminate();
      if (!process.waitForFinished(10000)) process.kill();
      process.waitForFinished(5000);
    }
    // Should the script have outlived its shell, it goes now (checked to be
    // still the script, not a process that took its id over).
    if (scriptPid > 0 && readAll(QStringLiteral("/proc/%1/cmdline").arg(scriptPid)).contains("demo-nodes")) {
      ::kill(pid_t(scriptPid), SIGTERM);
    }
  }

  // The script's line saying the nodes serve.
  bool ready() const { return output.startsWith(kReady) || output.contains(QLatin1Char('\n') + kReady); }
  static inline const QString kReady = QStringLiteral("nodes: ");

  // What the script and its servers said, for failure messages.
  std::string said() const {
    // The logs are read from the temporary directory, so this works only while the object lives.
    QString all = output;
    for (const QString& name : QDir(dir.path()).entryList({QStringLiteral("*.log")}, QDir::Files)) {
      all += QStringLiteral("\n--- ") + name + QStringLiteral(":\n") + QString::fromUtf8(readAll(dir.file(name)));
    }
    return all.toStdString();
  }

  bool allAccept() const {
    for (int port : ports) {
      if (!accepts(port)) return false;
    }
    // Without ports nothing has been shown to serve, so a script that wrote no nodes cannot pass.
    return !ports.empty();
  }
  bool noneAccepts() const {
    for (int port : ports) {
      if (accepts(port)) return false;
    }
    // True without ports as well, so it proves a shutdown only after a test has seen the ports
    // accept or counted them.
    return true;
  }
};

}  // namespace

TEST_F(NodeService, TheDemoNodesScriptRunsRealNodesUntilItIsStopped) {
  DemoNodes demo(false);
  ASSERT_TRUE(demo.ready()) << demo.said();
  EXPECT_TRUE(demo.output.contains(QStringLiteral("nodes: ") + demo.dir.file(QStringLiteral("nodes.json"))));
  ASSERT_EQ(demo.ports.size(), 3u) << demo.nodes.dump();
  EXPECT_EQ(std::set<int>(demo.ports.begin(), demo.ports.end()).size(), 3u);
  EXPECT_TRUE(demo.allAccept()) << demo.said();
  // Qt reports the owner's rights twice, as Owner and as User, when the file belongs to the
  // current user. Nobody else may read it, since it holds the passwords.
  EXPECT_EQ(QFile::permissions(demo.dir.file(QStringLiteral("nodes.json"))),
            QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

  std::set<std::string> kinds;
  for (const Json& n : demo.nodes["nodes"]) {
    // A trojan node has no cipher, which is why its expected text below ends in a space.
    kinds.insert(n["node_type_client"].get<std::string>() + " " + n.value("cipher", std::string()));
    EXPECT_FALSE(demo.output.contains(QString::fromStdString(n["password"].get<std::string>())));
  }
  EXPECT_EQ(kinds, (std::set<std::string>{"shadowsocks aes-256-gcm", "shadowsocks chacha20-ietf-poly1305", "trojan "}));

  // The Trojan node's certificate holds for both names the client may use.
  const auto certificates = QSslCertificate::fromPath(demo.dir.file(QStringLiteral("trojan.crt")));
  ASSERT_EQ(certificates.size(), 1);
  const int trojanPort = demo.nodes["nodes"][2]["conn_port"].get<int>();
  for (const QString& name : {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")}) {
    QSslSocket socket;
    QSslConfiguration tls = socket.sslConfiguration();
    // The script's certificate becomes the only accepted authority, so the handshake cannot
    // succeed through the system's store.
    tls.setCaCertificates(certificates);
    socket.setSslConfiguration(tls);
    // The connection always goes to the address, while `name` is what the certificate is checked
    // against. No certificate error is ignored, so a name it does not cover makes
    // waitForEncrypted() fail.
    socket.connectToHostEncrypted(QStringLiteral("127.0.0.1"), quint16(trojanPort), name);
    EXPECT_TRUE(socket.waitForEncrypted(5000)) << name.toStdString() << ": " << socket.errorString().toStdString();
  }

  // The file serves as quorvel-service's nodes file.
  test::ServiceProcess withDemoNodes({QStringLiteral("--nodes"), demo.dir.file(QStringLiteral("nodes.json"))});
  withDemoNodes.knowToken(*storedToken());
  useService(withDemoNodes.baseUrl());
  EXPECT_EQ(ids(ask(kAuto)), (QList<qint64>{1, 2, 3}));
  EXPECT_EQ(ids(ask(kFreeJp)), (QList<qint64>{1, 2}));
  // No VIP entry was granted in this test, so US is known but refused, with 40041 and not 40004.
  EXPECT_EQ(ask(kPaidUs).errorCode, 40041);
  // Node 3 is also in the automatic list, so a guest gets it, unlike node 8 of the replaced
  // catalogue, which was in the full list only.
  const ApiResponse trojan = startConnect(3);
  ASSERT_TRUE(trojan.succeeded());
  EXPECT_EQ(StartConnectResponse::fromJson(*trojan.data).wgKey,
            QString::fromStdString(demo.nodes["nodes"][2]["password"].get<std::string>()));

  demo.process.terminate();
  EXPECT_TRUE(demo.process.waitForFinished(10000));
  // The ports are polled because a server may take a moment longer to close than the script takes
  // to exit.
  EXPECT_TRUE(test::waitUntil([&] { return demo.noneAccepts(); }, 5000));
}

TEST_F(NodeService, TheDemoNodesStopWhenTheScriptsParentDies) {
  DemoNodes demo(true);
  ASSERT_TRUE(demo.ready()) << demo.said();
  ASSERT_TRUE(demo.allAccept()) << demo.nodes.dump() << demo.said();
  demo.process.kill();  // SIGKILL to the shell: the script is left without its parent
  ASSERT_TRUE(demo.process.waitForFinished(5000));
  // Nobody has signalled the script at this point, the destructor's SIGTERM comes later, so the
  // nodes can only stop because the script or its servers noticed the parent's death.
  EXPECT_TRUE(test::waitUntil([&] { return demo.noneAccepts(); }, 5000));
}
