/*
 * Checks how the deployment file is read and where it is looked for. Broken variants are made by
 * changing one thing in a parsed copy of the demo file, so each error can be traced to a single
 * cause. Load returns a result whose error is a text, and the tests hold that text to naming the
 * file and the problem without quoting values.
 */
#include "orv_singbox_plugin/core/model/deployment_settings.h"
#include "support/test_support.h"

#include <QFile>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Parses the file anew on each call, so a change made to one copy does not reach the next.
nlohmann::json demo() {
  QFile f(QStringLiteral(QUORVEL_CONFIG_DIR "/demo.json"));
  EXPECT_TRUE(f.open(QIODevice::ReadOnly));
  return nlohmann::json::parse(f.readAll().toStdString());
}

// Opening for writing truncates the file, so the cases can share one path. The QFile is closed
// when the function returns, before the caller loads it.
QString write(const test::TempDir& dir, const QByteArray& bytes) {
  QString path = dir.file(QStringLiteral("deployment.json"));
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write(bytes);
  return path;
}

}  // namespace

TEST(DeploymentSettings, ShippedFilesLoad) {
  for (const char* name : {"/demo.json", "/deployment.example.json"}) {
    auto r = DeploymentSettings::load(QStringLiteral(QUORVEL_CONFIG_DIR) + QLatin1String(name));
    ASSERT_TRUE(r.ok()) << r.error().toStdString();
    EXPECT_EQ(r.value().dohAddresses.size(), 6);
  }
}

TEST(DeploymentSettings, BadFilesGiveOneLineNamingFileAndKeyButNoValue) {
  test::TempDir dir;
  auto missingKey = demo();
  missingKey.erase("signing_secret");
  auto wrongType = demo();
  // The address would be fine as an element; what is wrong is that it stands alone and not in a
  // list.
  wrongType["doh_addresses"] = "127.0.0.1";
  auto badChannel = demo();
  badChannel["distribution_channel"] = 5;

  struct Case { QByteArray content; QString expected; };
  const std::vector<Case> cases = {
      {"{ \"app_key\": \"QvUzmgLdrBrc2930\", ", QStringLiteral("malformed JSON")},
      {"[1,2]", QStringLiteral("not a JSON object")},
      {QByteArray::fromStdString(missingKey.dump()), QStringLiteral("missing value \"signing_secret\"")},
      {QByteArray::fromStdString(wrongType.dump()), QStringLiteral("\"doh_addresses\" must be a list of texts")},
      {QByteArray::fromStdString(badChannel.dump()), QStringLiteral("\"distribution_channel\" must be a text")},
  };
  for (const auto& c : cases) {
    QString path = write(dir, c.content);
    auto r = DeploymentSettings::load(path);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().contains(path)) << r.error().toStdString();
    EXPECT_TRUE(r.error().contains(c.expected)) << r.error().toStdString();
    // JSON parsers like to quote the text they stopped at. The cut-off first case contains this
    // value, so passing such a message on would fail here.
    EXPECT_FALSE(r.error().contains(QStringLiteral("QvUzmgLdrBrc2930")));
    EXPECT_FALSE(r.error().contains(QLatin1Char('\n')));
  }
  auto absent = DeploymentSettings::load(dir.file(QStringLiteral("nothing.json")));
  ASSERT_FALSE(absent.ok());
  EXPECT_TRUE(absent.error().contains(QStringLiteral("file not found")));
}

TEST(DeploymentSettings, PathComesFromArgumentThenEnvironmentThenBesideTheExecutable) {
  // A variable set in the surrounding environment would change the results, so it is cleared
  // first.
  qunsetenv("QUORVEL_DEPLOYMENT");
  EXPECT_EQ(DeploymentSettings::resolvePath({"quorvel", "--deployment", "/a.json"}, "/bin"), "/a.json");
  EXPECT_EQ(DeploymentSettings::resolvePath({"quorvel", "--deployment=/b.json"}, "/bin"), "/b.json");
  EXPECT_EQ(DeploymentSettings::resolvePath({"quorvel"}, "/opt/q"), "/opt/q/deployment.json");
  qputenv("QUORVEL_DEPLOYMENT", "/env.json");
  // The same arguments gave the file beside the executable a moment ago, so the environment takes
  // precedence over that default.
  EXPECT_EQ(DeploymentSettings::resolvePath({"quorvel"}, "/opt/q"), "/env.json");
  // The environment belongs to the whole process and would otherwise affect later tests.
  qunsetenv("QUORVEL_DEPLOYMENT");
}
