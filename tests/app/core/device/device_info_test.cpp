/*
 * Checks how a device identity is made, stored and reused, and how the distribution channel is
 * asked of the host. The identity tests feed a fake data source and a store in a temporary folder
 * to DeviceInfo, run its initialisation to the end, then compare both the object and what was
 * stored. The bridge test installs a different host handler per case and looks only at the channel
 * string that comes back. Initialisation must finish before the id or name is read.
 */
#include "app/core/device/device_info.h"
#include "app/core/device/native_bridge.h"
#include "platform/plugin_host/method_channel.h"
#include "platform/plugin_host/plugin_host.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Stands in for the system query. Leaving data empty makes the query fail, and the host name is
// set independently so that the fallback can be tested with and without it.
class FakeDeviceData : public DeviceDataSource {
 public:
  std::optional<DeviceData> data;  // nothing: the query fails
  std::optional<QString> host;
  // Mutable because query() is const; it lets a test prove that no query took place.
  mutable int queries = 0;
  Result<DeviceData, QString> query() const override {
    ++queries;
    if (!data) return Result<DeviceData, QString>::failure(QStringLiteral("registry unavailable"));
    return Result<DeviceData, QString>::success(*data);
  }
  std::optional<QString> localHostName() const override { return host; }
};

struct DeviceInfoTest : ::testing::Test {
  test::TempDir dir;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("preferences.json")));
  std::shared_ptr<FakeDeviceData> source = std::make_shared<FakeDeviceData>();

  // Each call builds a new DeviceInfo on the same store and source, so a second call behaves like
  // another run that finds the stored identity.
  DeviceInfo initialized() {
    DeviceInfo info(store.get(), source);
    test::runSync(info.ensureInitialized());
    return info;
  }
  std::optional<PreferenceValue> stored(const char* key) { return store->get(QString::fromLatin1(key)); }
};

}  // namespace

TEST(DeviceHash, IsPinnedAcrossRunsAndMachines) {
  // These numbers are part of stored ids: a different hash would give the same machine a new id
  // once its store is lost.
  EXPECT_EQ(DeviceInfo::hash30(QStringLiteral("A|B")), 735606295u);
  EXPECT_EQ(DeviceInfo::hash30(QStringLiteral("|")), 957106744u);
  EXPECT_EQ(DeviceInfo::hash30(QStringLiteral("machine-0001|pc.example.lan")), 674997988u);
  // The result stays below 1073741824, also for text outside ASCII.
  EXPECT_LT(DeviceInfo::hash30(QStringLiteral("任意文本")), 1u << 30);
}

TEST_F(DeviceInfoTest, NewIdentityIsMadeFromTheDeviceDataAndStored) {
  source->data = DeviceData{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Windows 10 Pro")};
  test::LogCapture log;
  DeviceInfo info = initialized();
  // The middle number is the hash of "A|B" pinned above, that is, of the first two data fields
  // joined by a bar. The last number matches the length of that text, 3; the lone bar in the next
  // test ends in 1.
  EXPECT_EQ(info.deviceId(), QStringLiteral("fx_735606295_3"));
  EXPECT_EQ(info.deviceName(), QStringLiteral("Windows 10 Pro"));
  EXPECT_EQ(stored(DeviceInfo::kIdKey), PreferenceValue(QStringLiteral("fx_735606295_3")));
  EXPECT_EQ(stored(DeviceInfo::kNameKey), PreferenceValue(QStringLiteral("Windows 10 Pro")));
  EXPECT_TRUE(log.contains(QStringLiteral("生成的deviceId:fx_735606295_3")));
  // A second object that was never initialised computes the same id, so it depends on the device
  // data alone and not on chance or time.
  EXPECT_EQ(DeviceInfo(store.get(), source).makeDeviceId(), QStringLiteral("fx_735606295_3"));
}

TEST_F(DeviceInfoTest, NameAndIdFallbacks) {
  // The name is the product name, then the computer name, then a fixed text. The local host name
  // counts only when the query itself fails: the first case has one and still ends at "Windows
  // Device". A failed query also changes the id's prefix to "dev_", and only that prefix is
  // compared.
  struct Case {
    const char* name;
    std::optional<DeviceData> data;
    std::optional<QString> host;
    QString idPrefix;
    QString deviceName;
  } cases[] = {
      {"no machine id, no computer name", DeviceData{}, QStringLiteral("host"), QStringLiteral("fx_957106744_1"),
       QStringLiteral("Windows Device")},
      {"no product name", DeviceData{QStringLiteral("m"), QStringLiteral("pc.lan"), QString()}, std::nullopt,
       QStringLiteral("fx_"), QStringLiteral("pc.lan")},
      {"query fails", std::nullopt, QStringLiteral("myhost"), QStringLiteral("dev_"), QStringLiteral("myhost")},
      {"query fails, no host name", std::nullopt, std::nullopt, QStringLiteral("dev_"),
       QStringLiteral("Windows Device")},
  };
  for (const auto& c : cases) {
    // An identity stored by the previous case would be reused and hide this case's data.
    test::runSync(store->clear());
    source->data = c.data;
    source->host = c.host;
    DeviceInfo info = initialized();
    EXPECT_TRUE(info.deviceId()->startsWith(c.idPrefix)) << c.name << ": " << info.deviceId()->toStdString();
    EXPECT_EQ(info.deviceName(), c.deviceName) << c.name;
  }
}

TEST_F(DeviceInfoTest, StoredIdIsKeptAndAnEmptyStoredNameIsRemade) {
  test::runSync(store->set(QString::fromLatin1(DeviceInfo::kIdKey), PreferenceValue(QStringLiteral("fx_1_1"))));
  test::runSync(store->set(QString::fromLatin1(DeviceInfo::kNameKey), PreferenceValue(QStringLiteral("Saved"))));
  source->data = DeviceData{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("New")};
  EXPECT_EQ(initialized().deviceName(), QStringLiteral("Saved"));
  EXPECT_EQ(source->queries, 0) << "a stored identity needs no device query";

  // An empty name counts as missing and is made again, while the id stays "fx_1_1" although the
  // data A and B would hash to another one.
  test::runSync(store->set(QString::fromLatin1(DeviceInfo::kNameKey), PreferenceValue(QString())));
  DeviceInfo info = initialized();
  EXPECT_EQ(info.deviceId(), QStringLiteral("fx_1_1"));
  EXPECT_EQ(info.deviceName(), QStringLiteral("New"));
  EXPECT_EQ(stored(DeviceInfo::kNameKey), PreferenceValue(QStringLiteral("New")));
}

// Whatever goes wrong on the host's side, the caller gets the default channel and not an error: a
// null answer, no handler, an error reply and a value of the wrong type all end the same way.
TEST(NativeBridge, ChannelComesFromTheHostOrFallsBack) {
  struct Case {
    const char* name;
    std::function<void(plugin::BinaryMessenger&)> host;
    QString expected;
  } cases[] = {
      {"host answers", [](plugin::BinaryMessenger& m) { NativeBridge::answerChannel(m, QStringLiteral("huawei")); },
       QStringLiteral("huawei")},
      {"host has no channel", [](plugin::BinaryMessenger& m) { NativeBridge::answerChannel(m, std::nullopt); },
       QStringLiteral("guanwang")},
      {"nobody listens", [](plugin::BinaryMessenger&) {}, QStringLiteral("guanwang")},
      {"host fails",
       [](plugin::BinaryMessenger& m) {
         // The channel object is a temporary, gone after this statement, so the handler has to be
         // kept by the messenger to be reached later.
         plugin::MethodChannel(&m, NativeBridge::kChannel)
             .setMethodCallHandler([](const plugin::MethodCall&, std::unique_ptr<plugin::MethodResult> r) {
               r->error("boom");
             });
       },
       QStringLiteral("guanwang")},
      {"host answers a number",
       [](plugin::BinaryMessenger& m) {
         plugin::MethodChannel(&m, NativeBridge::kChannel)
             .setMethodCallHandler([](const plugin::MethodCall&, std::unique_ptr<plugin::MethodResult> r) {
               r->success(plugin::EncodableValue(7));
             });
       },
       QStringLiteral("guanwang")},
  };
  for (const auto& c : cases) {
    // A new host per case, so that no handler from an earlier case answers when nobody should be
    // listening.
    PluginHost host;
    c.host(host.messenger());
    EXPECT_EQ(test::runSync(NativeBridge(host.messenger()).getChannel()), c.expected) << c.name;
  }
}
