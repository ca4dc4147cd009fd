// The binding against the real core library (libcore.so beside the test).

#include "orv_singbox_plugin/singbox/service/ffi_singbox_service.h"
#include "platform/libcore_host/receive_port.h"
#include "orv_singbox_plugin/support/profile_fixture.h"
#include "support/test_support.h"

#include <QFile>
#include <QTcpServer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

using test::freePort;

// One service for the whole suite: the core is set up once per process.
class FFISingboxServiceTest : public ::testing::Test {
 protected:
  // init() comes before setup(), which must succeed for the tests to mean anything. The directory
  // and service are static pointers because they are shared between the fixture objects made for
  // each test.
  static void SetUpTestSuite() {
    dir = new test::TempDir();
    service = new FFISingboxService();
    service->init();
    AppDirectories dirs{dir->path(), dir->path(), dir->path()};
    ASSERT_TRUE(test::runSync(service->setup(dirs, false)).ok());
  }
  // The core is stopped before its service is deleted, and the directory it was set up with goes
  // last.
  static void TearDownTestSuite() {
    test::runSync(service->stop());
    delete service;
    delete dir;
  }
  // The connection is made anew for each test, and events starts empty, so indexes count from that
  // test's first status.
  void SetUp() override {
    events.clear();
    connection = QObject::connect(&service->watchStatus(), &Observable::changed, [this] {
      events.push_back(service->watchStatus().value());
    });
  }
  // Disconnecting first keeps the statuses of this final stop out of events. The stop leaves no
  // running core to the next test; its result is ignored because some tests never start one.
  void TearDown() override {
    QObject::disconnect(connection);
    test::runSync(service->stop());
  }

  // The file is closed when f goes out of scope, so the content is on disk before the core reads
  // the returned path.
  QString writeDocument(const QByteArray& json, const QString& name) {
    QString path = dir->file(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(json);
    return path;
  }

  // Goes through the service itself: the core checks the temporary file and writes the accepted
  // document to the path that start() is then given.
  QString validDocument() {
    QString temp = writeDocument(R"({"outbounds":[{"type":"direct","tag":"direct"}]})", QStringLiteral("tmp.json"));
    QString path = dir->file(QStringLiteral("valid.json"));
    EXPECT_TRUE(test::runSync(service->validateConfigByPath(path, temp, false)).ok());
    return path;
  }

  QList<SingboxStatus::Kind> kinds() const {
    QList<SingboxStatus::Kind> out;
    // An error event becomes -1, so it shows up as a mismatch in the list instead of disappearing.
    for (const auto& e : events) out << (e.ok() ? e.value().kind() : SingboxStatus::Kind(-1));
    return out;
  }

  static inline test::TempDir* dir = nullptr;
  static inline FFISingboxService* service = nullptr;
  std::vector<StatusEvent> events;
  QMetaObject::Connection connection;
};

}  // namespace

TEST_F(FFISingboxServiceTest, StartAndStopReportTheStatusInOrder) {
  EXPECT_TRUE(service->watchStatus().value().ok());
  QString path = validDocument();
  const QString options = QStringLiteral(R"({"mixed-port":%1})").arg(freePort());
  ASSERT_TRUE(test::runSync(service->changeOptions(options)).ok());
  ASSERT_TRUE(test::runSync(service->start(path, true)).ok());
  // Statuses arrive asynchronously, after start() has returned. Waiting for two before stopping
  // keeps the starting pair apart from the stopping pair.
  ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 2; }));
  ASSERT_TRUE(test::runSync(service->stop()).ok());
  ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 4; }));
  using K = SingboxStatus::Kind;
  EXPECT_EQ(kinds(), (QList<K>{K::starting, K::started, K::stopping, K::stopped}));
}

TEST_F(FFISingboxServiceTest, CoreErrorTextsArePassedUpUnchanged) {
  // The port is a string where the core needs a number, so the error names the first outbound.
  QString temp = writeDocument(R"({"outbounds":[{"type":"shadowsocks","tag":"p","server":"127.0.0.1","server_port":"x"}]})",
                               QStringLiteral("bad.json"));
  auto parsed = test::runSync(service->validateConfigByPath(dir->file(QStringLiteral("out.json")), temp, false));
  ASSERT_FALSE(parsed.ok());
  EXPECT_TRUE(parsed.error().startsWith(QStringLiteral("outbounds[0].")));
  // A rejected document leaves no output file.
  EXPECT_FALSE(QFile::exists(dir->file(QStringLiteral("out.json"))));

  auto options = test::runSync(service->changeOptions(QStringLiteral(R"({"mixed-port":"many"})")));
  ASSERT_FALSE(options.ok());
  EXPECT_TRUE(options.error().contains(QStringLiteral("mixed-port")));
  EXPECT_FALSE(test::runSync(service->urlTest(QStringLiteral("nothing"))).ok());
}

TEST_F(FFISingboxServiceTest, MalformedStatusMessagesBecomeErrorEventsAndTheFeedGoesOn) {
  // The test posts to the port the service listens on, so its messages take the same path as the
  // core's own.
  const qint64 port = service->statusPort();
  ASSERT_TRUE(ReceivePort::post(port, "not json"));
  // Valid JSON, but with "state" in place of the expected "status" key.
  ASSERT_TRUE(ReceivePort::post(port, R"({"state":"Started"})"));
  ASSERT_TRUE(ReceivePort::post(port, R"({"status":"Starting"})"));
  ASSERT_TRUE(test::waitUntil([&] { return events.size() >= 3; }));
  EXPECT_FALSE(events[0].ok());
  ASSERT_FALSE(events[1].ok());
  EXPECT_TRUE(events[1].error().startsWith(QStringLiteral("unexpected status [")));
  // A good message after two bad ones is still delivered, in the order posted.
  ASSERT_TRUE(events[2].ok());
  EXPECT_EQ(events[2].value(), SingboxStatus::starting());
}

TEST_F(FFISingboxServiceTest, GroupFeedDeliversReportsAndErrorsUntilReleased) {
  QString path = validDocument();
  ASSERT_TRUE(test::runSync(service->changeOptions(QStringLiteral(R"({"mixed-port":%1})").arg(freePort()))).ok());
  ASSERT_TRUE(test::runSync(service->start(path, true)).ok());

  auto feed = service->watchActiveGroups();
  std::vector<QList<SingboxOutboundGroup>> reports;
  QStringList errors;
  QObject::connect(feed.get(), &ActiveGroupsFeed::groups, [&](const auto& g) { reports.push_back(g); });
  QObject::connect(feed.get(), &ActiveGroupsFeed::failed, [&](const QString& e) { errors << e; });
  // The first report comes from the running core; only then are messages posted by hand.
  ASSERT_TRUE(test::waitUntil([&] { return !reports.empty(); }));

  const qint64 feedPort = feed->portNumber();
  ASSERT_TRUE(ReceivePort::post(feedPort, "error: probe"));
  ASSERT_TRUE(ReceivePort::post(feedPort, "not a report"));
  ASSERT_TRUE(test::waitUntil([&] { return errors.size() >= 2; }));
  // Only the "error:" prefix is removed, so the space after it stays. The second message has no
  // prefix and becomes an error because it cannot be read as a report.
  EXPECT_EQ(errors[0], QStringLiteral(" probe"));
  feed.reset();
  // Releasing the last reference closes the port, and a post to it is refused.
  EXPECT_FALSE(ReceivePort::post(feedPort, "[]"));
}

TEST_F(FFISingboxServiceTest, ListenersShareOneGroupFeedThatEndsWithTheLast) {
  QString path = validDocument();
  ASSERT_TRUE(test::runSync(service->changeOptions(QStringLiteral(R"({"mixed-port":%1})").arg(freePort()))).ok());
  ASSERT_TRUE(test::runSync(service->start(path, true)).ok());

  auto first = service->watchActiveGroups();
  auto second = service->watchActiveGroups();
  ASSERT_EQ(first, second);
  const qint64 port = first->portNumber();
  // Waits until the core has reported once, before the count of new reports below begins.
  ASSERT_TRUE(test::waitUntil([&] { return second->latest().has_value(); }));

  // Releasing one listener leaves the other's reports flowing.
  first.reset();
  int reports = 0;
  QObject::connect(second.get(), &ActiveGroupsFeed::groups, [&](const auto&) { ++reports; });
  ASSERT_TRUE(ReceivePort::post(port, "[]"));
  ASSERT_TRUE(test::waitUntil([&] { return reports > 0; }));
  // With one listener left, asking again still gives the same feed.
  EXPECT_EQ(service->watchActiveGroups(), second);

  second.reset();
  EXPECT_FALSE(ReceivePort::post(port, "[]"));
  auto next = service->watchActiveGroups();  // a new feed once the last one has gone
  // The new feed has its own port, so a late message to the old number cannot reach it.
  EXPECT_NE(next->portNumber(), port);
}
