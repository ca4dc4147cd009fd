/*
 * Covers typed preferences on top of a store kept in a JSON file. An entry reads by fetching the
 * stored value, converting it and validating it, and gives its default when one of these fails; a
 * write validates and converts in the other direction. The notifier wraps an entry and announces a
 * change only when the write was accepted. The last test obtains the store through the application
 * scope, where the handle must be ready before the settings are used.
 */
#include "orv_singbox_plugin/core/directories/app_directories.h"
#include "orv_singbox_plugin/core/preferences/preference_store_handle.h"
#include "orv_singbox_plugin/core/preferences/preferences.h"
#include "support/test_support.h"

#include <QFile>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

enum class Mode { proxy, vpn };

// The store is opened on a path inside "dir", so "dir" has to be declared, and thus created,
// first.
struct PreferencesFixture : ::testing::Test {
  test::TempDir dir;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("p.json")));
  test::LogCapture log;

  void put(const char* key, PreferenceValue v) { ASSERT_TRUE(test::runSync(store->set(QString::fromLatin1(key), v))); }
};

using PreferencesEntryTest = PreferencesFixture;

PreferencesEntry<qint64> portEntry(PreferenceStore* store) {
  // Valid ports run from 1 to 65535. The validator applies to reading as well as writing, so a bad
  // number already in the store is not handed out either.
  return PreferencesEntry<qint64>(store, QStringLiteral("mixed-port"), 12334,
                                  {.validator = [](const qint64& p) { return p > 0 && p <= 65535; }});
}

// The entry works with Mode in the program and with text in the store, and the two mappings
// translate between them.
PreferencesEntry<Mode, QString> modeEntry(PreferenceStore* store) {
  return PreferencesEntry<Mode, QString>(
      store, QStringLiteral("service-mode"), Mode::proxy,
      {.mapFrom = [](const QString& s) {
         if (s == QStringLiteral("proxy")) return Mode::proxy;
         if (s == QStringLiteral("vpn")) return Mode::vpn;
         // An unknown text is reported by throwing; read catches this, logs it and gives the
         // default.
         throw std::invalid_argument("no such mode: " + s.toStdString());
       },
       .mapTo = [](const Mode& m) { return m == Mode::vpn ? QStringLiteral("vpn") : QStringLiteral("proxy"); },
       .typeName = QStringLiteral("ServiceMode")});
}

}  // namespace

TEST_F(PreferencesEntryTest, ReadGivesDefaultsForMissingMistypedUnconvertibleAndInvalidValues) {
  EXPECT_EQ(portEntry(store.get()).read(), 12334);  // empty store

  // The number 1 is not taken as true. Since the default is true as well, it is the log line that
  // shows the stored value was refused.
  put("flag", qint64(1));
  EXPECT_EQ(PreferencesEntry<bool>(store.get(), QStringLiteral("flag"), true).read(), true);
  EXPECT_TRUE(log.contains(QStringLiteral("error getting preference[flag]: ")));

  put("service-mode", QStringLiteral("gone"));
  EXPECT_EQ(modeEntry(store.get()).read(), Mode::proxy);
  EXPECT_TRUE(log.contains(QStringLiteral("error getting preference[service-mode]: ")));

  // 70000 has the right type and needs no conversion, so only the validator can reject it.
  put("mixed-port", qint64(70000));
  EXPECT_EQ(portEntry(store.get()).read(), 12334);
  // The stored value stays until the next successful write.
  EXPECT_EQ(store->get("mixed-port"), PreferenceValue(qint64(70000)));

  put("service-mode", QStringLiteral("vpn"));
  EXPECT_EQ(modeEntry(store.get()).read(), Mode::vpn);
  EXPECT_TRUE(log.contains(QStringLiteral("getting persisted preference [service-mode](ServiceMode)")));
}

TEST_F(PreferencesEntryTest, WriteStoresValidValuesThroughTheirMapping) {
  EXPECT_TRUE(test::runSync(modeEntry(store.get()).write(Mode::vpn)));
  EXPECT_EQ(store->get("service-mode"), PreferenceValue(QStringLiteral("vpn")));
  // The log shows the stored text and the given type name, not the enum value.
  EXPECT_TRUE(log.contains(QStringLiteral("updating preference [service-mode](ServiceMode) to [vpn]")));
  EXPECT_TRUE(test::runSync(PreferencesEntry<QStringList>(store.get(), QStringLiteral("l"), {}).write({"x"})));
  EXPECT_EQ(store->get("l"), PreferenceValue(QStringList{"x"}));
}

TEST_F(PreferencesEntryTest, SecretEntriesNeverLogTheirValues) {
  // The default is empty and no validator is set; the secret flag is all that differs from an
  // ordinary text entry.
  PreferencesEntry<QString> secret(store.get(), QStringLiteral("warp-access-token"), QString(), {.secret = true});
  EXPECT_TRUE(test::runSync(secret.write(QStringLiteral("s3cr3t-value"))));
  EXPECT_EQ(secret.read(), QStringLiteral("s3cr3t-value"));
  // By now the value has been both written and read, so this covers the messages of both
  // directions.
  EXPECT_FALSE(log.contains(QStringLiteral("s3cr3t-value")));
  EXPECT_TRUE(log.contains(QStringLiteral("to [<masked>]")));
}

TEST_F(PreferencesEntryTest, NotifierChangesOnlyOnAcceptedWrites) {
  PreferencesNotifier<qint64> port(portEntry(store.get()));
  int changes = 0;
  QObject::connect(&port, &Observable::changed, [&] { ++changes; });

  // 70000 fails the validator, so the value, the store and the signal count all stay as they were.
  test::runSync(port.update(70000));
  EXPECT_EQ(port.value(), 12334);
  EXPECT_FALSE(store->contains(QStringLiteral("mixed-port")));
  // No type name was given for this entry, so the log calls it "int".
  EXPECT_TRUE(log.contains(QStringLiteral("invalid value [70000] for preference [mixed-port](int)")));
  EXPECT_EQ(changes, 0);

  test::runSync(port.update(2080));
  EXPECT_EQ(port.value(), 2080);
  EXPECT_EQ(changes, 1);
  // A new entry reads from the store, so this shows that 2080 was stored and not just held by the
  // notifier.
  EXPECT_EQ(portEntry(store.get()).read(), 2080);
}

TEST(PreferenceStoreHandle, ACorruptFileIsDeletedAndTheStoreStartsEmpty) {
  test::TempDir dir;
  test::LogCapture log;
  {
    // The block closes the file before the store handle opens it.
    QFile f(dir.file(QStringLiteral("preferences.json")));
    f.open(QIODevice::WriteOnly);
    f.write("{ not json");
  }
  AppScope scope(ScopeSettings{QStringLiteral("prod"), QStringLiteral("prod")});
  scope.override(std::make_shared<AppDirectoriesHolder>(dir.path()));
  // Waiting for the handle also performs the recovery: the damaged file costs the old settings but
  // still yields a usable store.
  PreferenceStore* store = test::runSync(scope.get<PreferenceStoreHandle>().ready());
  ASSERT_NE(store, nullptr);
  EXPECT_TRUE(store->keys().isEmpty());
  EXPECT_TRUE(log.contains(QStringLiteral("[ERROR]    [preferences] error initializing preferences")));

  // Every general setting reads its default from an empty store.
  auto& prefs = scope.get<Preferences>();
  EXPECT_FALSE(prefs.silentStart().value());
  EXPECT_FALSE(prefs.startedByUser().value());
  EXPECT_TRUE(prefs.disableMemoryLimit().value());
  EXPECT_TRUE(prefs.markNewProfileActive().value());
  EXPECT_FALSE(prefs.debugMode().value());  // production environment
}
