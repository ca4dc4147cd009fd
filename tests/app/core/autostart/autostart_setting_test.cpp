// "开机自启动": the preference and the XDG autostart file that follows it,
// and what a start finds when the desktop changed the file meanwhile.

#include "app/core/autostart/autostart_setting.h"

#include "platform/preference_store/preference_store.h"
#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using test::runSync;

namespace {

// The store and the config folder belong to the fixture, while a Start holds only what one run
// keeps in memory. Dropping a Start and making another therefore acts as a restart. The temporary
// folder is declared first because the other members build their paths from it.
struct AutostartWorld : ::testing::Test {
  test::TempDir dir;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("preferences.json")));
  QString configDir = dir.file(QStringLiteral("config"));
  QString file = dir.file(QStringLiteral("config/autostart/quorvel.desktop"));

  // A start of the program: the preference read from the store, the entry for `command`.
  struct Start {
    // Must stay above the setting, which is constructed from it: members are initialised in
    // declaration order.
    PreferencesNotifier<bool> preference;
    AutostartSetting setting;
    Start(PreferenceStore& store, const QString& configDir, const QString& command)
        : preference(PreferencesEntry<bool>(&store, QStringLiteral("auto_start"), false)),
          setting(preference, std::make_unique<XdgAutostartEntry>(configDir, command)) {}
  };
  std::unique_ptr<Start> start(const QString& command = QStringLiteral("quorvel")) {
    return std::make_unique<Start>(*store, configDir, command);
  }
  std::optional<PreferenceValue> stored() const { return store->get(QStringLiteral("auto_start")); }
  // Gives the value of the first Exec line, cut after the five characters of the key. A missing
  // file and a file without that line both give an empty string, so callers check the file's
  // existence separately.
  QString exec() const {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    for (const QByteArray& line : f.readAll().split('\n')) {
      if (line.startsWith("Exec=")) return QString::fromUtf8(line.mid(5));
    }
    return {};
  }
};

TEST_F(AutostartWorld, TheEntryAppearsAndDisappearsWithThePreference) {
  auto first = start();
  EXPECT_FALSE(first->setting.enabled());
  EXPECT_FALSE(QFile::exists(file));

  // The task yields an error text, and an empty one means success.
  EXPECT_EQ(runSync(first->setting.setEnabled(true)), QString());
  EXPECT_TRUE(first->setting.enabled());
  EXPECT_EQ(stored(), std::optional<PreferenceValue>(true));
  EXPECT_EQ(exec(), QStringLiteral("quorvel --minimized"));

  // The next start finds both as they were left.
  first.reset();
  auto second = start();
  // Preference and entry agree here, so reconciling has to leave both alone.
  runSync(second->setting.reconcile());
  EXPECT_TRUE(second->setting.enabled());
  EXPECT_TRUE(QFile::exists(file));

  EXPECT_EQ(runSync(second->setting.setEnabled(false)), QString());
  EXPECT_FALSE(second->setting.enabled());
  EXPECT_EQ(stored(), std::optional<PreferenceValue>(false));
  EXPECT_FALSE(QFile::exists(file));
}

TEST_F(AutostartWorld, AStartFollowsWhatTheDesktopDidToTheEntry) {
  struct Case {
    const char* what;
    bool on;                 // the stored preference
    const char* fileBefore;  // nullptr: no file
    const char* command;     // this start's program
    bool onAfter;
    const char* execAfter;  // nullptr: no file
  };
  // With the preference on, the desktop's choice wins: a removed entry or one marked Hidden=true
  // turns the setting off, and the hidden file stays in place. An entry that is merely out of date
  // is rewritten instead, with the program path quoted because "/new place/quorvel" contains a
  // space.
  const Case cases[] = {
      {"removed in the desktop's startup settings", true, nullptr, "quorvel", false, nullptr},
      {"switched off in place", true, "[Desktop Entry]\nType=Application\nExec=quorvel --minimized\nHidden=true\n",
       "quorvel", false, "quorvel --minimized"},
      {"written for a copy of the program that moved", true,
       "[Desktop Entry]\nType=Application\nExec=/old/place/quorvel --minimized\n", "/new place/quorvel", true,
       "\"/new place/quorvel\" --minimized"},
      // Switched off here: an entry left there is not this setting's to touch.
      {"left while the setting is off", false, "[Desktop Entry]\nType=Application\nExec=other --minimized\n", "quorvel",
       false, "other --minimized"},
      {"nothing there and nothing asked", false, nullptr, "quorvel", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file left by the previous case would otherwise leak into a case that expects none.
    QFile::remove(file);
    // Stored before the Start is made, since that is when the preference is read.
    ASSERT_TRUE(runSync(store->set(QStringLiteral("auto_start"), c.on)));
    if (c.fileBefore) {
      QDir().mkpath(QFileInfo(file).path());
      // Closed by its destructor at the end of this block, so the content is on disk before the
      // Start looks at it.
      QFile f(file);
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.fileBefore);
    }
    auto s = start(QString::fromUtf8(c.command));
    runSync(s->setting.reconcile());
    EXPECT_EQ(s->setting.enabled(), c.onAfter);
    // The store has to follow the outcome too: a removed entry turns a stored true into false, or
    // the next run would disagree again.
    EXPECT_EQ(stored(), std::optional<PreferenceValue>(c.onAfter));
    EXPECT_EQ(QFile::exists(file), c.execAfter != nullptr);
    if (c.execAfter) EXPECT_EQ(exec(), QString::fromUtf8(c.execAfter));
  }
}

TEST_F(AutostartWorld, AnEntryThatCannotBeWrittenLeavesThePreferenceOff) {
  // The autostart "folder" is a file.
  QDir().mkpath(configDir);
  // With a plain file at this path, neither the folder nor the entry beneath it can be created.
  QFile blocker(configDir + QStringLiteral("/autostart"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  auto s = start();
  const QString error = runSync(s->setting.setEnabled(true));
  EXPECT_FALSE(error.isEmpty());
  EXPECT_FALSE(s->setting.enabled());
  // Not even false is stored: a failed switch leaves the store without the key, as it was before.
  EXPECT_EQ(stored(), std::nullopt);
}

}  // namespace
