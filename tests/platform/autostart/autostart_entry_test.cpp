// The XDG autostart file: where it goes, what its Exec line runs (quoted as
// the desktop entry format wants), the command for an installed program and
// for one elsewhere, and an entry the desktop switched off.

#include "platform/autostart/autostart_entry.h"

#include "support/test_support.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Gives an empty string when the file can't be opened, so a missing entry fails the text checks
// instead of stopping the test.
QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Makes the parent folders first and replaces earlier contents. The ASSERT inside leaves only this
// helper: the calling test goes on with the failure recorded.
void writeText(const QString& path, const QByteArray& text) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(text);
}

TEST(XdgAutostartEntry, IsCreatedInTheAutostartFolderAndRemovedAgain) {
  test::TempDir dir;
  XdgAutostartEntry entry(dir.file(QStringLiteral("config")), QStringLiteral("quorvel"));
  EXPECT_EQ(entry.path(), dir.file(QStringLiteral("config/autostart/quorvel.desktop")));
  EXPECT_FALSE(entry.exists());
  // create() and remove() return the reason of a failure as text, and an empty string means
  // success.
  EXPECT_TRUE(entry.remove().isEmpty()) << "nothing to remove is no error";

  ASSERT_EQ(entry.create(), QString());  // the folder is made on the way
  EXPECT_TRUE(entry.exists());
  // exists() asks whether an active entry is there, current() whether it is also the one this
  // program would write.
  EXPECT_TRUE(entry.current());
  const QString text = readText(entry.path());
  EXPECT_TRUE(text.startsWith(QStringLiteral("[Desktop Entry]\n")));
  EXPECT_TRUE(text.contains(QStringLiteral("\nType=Application\n")));
  // The line breaks on both sides make this match the complete line, so further arguments would
  // fail it.
  EXPECT_TRUE(text.contains(QStringLiteral("\nExec=quorvel --minimized\n"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("\nIcon=quorvel\n")));
  EXPECT_EQ(QDir(dir.file(QStringLiteral("config/autostart"))).entryList(QDir::Files), QStringList{"quorvel.desktop"})
      << "no temporary file left beside it";

  ASSERT_EQ(entry.remove(), QString());
  EXPECT_FALSE(QFile::exists(entry.path()));
  EXPECT_FALSE(entry.exists());
}

TEST(XdgAutostartEntry, TheDesktopsValidatorAcceptsTheFile) {
  const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
  ASSERT_FALSE(validator.isEmpty()) << "desktop-file-validate comes with desktop-file-utils (scripts/install-deps)";
  test::TempDir dir;
  // A program outside the PATH, in a folder whose name needs quoting.
  XdgAutostartEntry entry(dir.file(QStringLiteral("config")), QStringLiteral("/opt/My Apps/100% \"q\"/quorvel"));
  ASSERT_EQ(entry.create(), QString());
  QProcess check;
  check.setProcessChannelMode(QProcess::MergedChannels);
  check.start(validator, {entry.path()});
  ASSERT_TRUE(check.waitForFinished(30000));
  EXPECT_EQ(check.exitCode(), 0) << check.readAll().toStdString();
}

// A space, '$', '"' or backslash puts the program in double quotes, and the last three also get a
// backslash before them. A percent sign is doubled, since the format uses it for field codes, but
// needs no quotes by itself: /opt/100%/quorvel becomes /opt/100%%/quorvel. Other characters,
// Chinese ones included, stay as they are.
TEST(XdgAutostartEntry, ExecLinesQuoteWhatTheFormatReserves) {
  struct Case {
    const char* command;
    const char* exec;
  };
  for (const Case& c : {
           Case{"quorvel", "quorvel --minimized"},
           Case{"/usr/lib/quorvel/quorvel", "/usr/lib/quorvel/quorvel --minimized"},
           Case{"/home/li/My Apps/quorvel", "\"/home/li/My Apps/quorvel\" --minimized"},
           Case{"/opt/a$b/quorvel", "\"/opt/a\\$b/quorvel\" --minimized"},
           Case{"/opt/\"q\"/quorvel", "\"/opt/\\\"q\\\"/quorvel\" --minimized"},
           Case{"/opt/back\\slash/quorvel", "\"/opt/back\\\\slash/quorvel\" --minimized"},
           Case{"/opt/100%/quorvel", "/opt/100%%/quorvel --minimized"},
           Case{"/opt/加速器/quorvel", "/opt/加速器/quorvel --minimized"},
       }) {
    EXPECT_EQ(XdgAutostartEntry::execLine(QString::fromUtf8(c.command)), QString::fromUtf8(c.exec)) << c.command;
  }
  // In the file a backslash is escaped once more.
  test::TempDir dir;
  // Two layers of escaping: execLine turns $ into \$, and as a string value in the file that
  // becomes \\$. The four backslashes in the literal below stand for these two.
  XdgAutostartEntry entry(dir.path(), QStringLiteral("/opt/a$b/quorvel"));
  EXPECT_TRUE(entry.contents().contains(QStringLiteral("\nExec=\"/opt/a\\\\$b/quorvel\" --minimized\n")))
      << entry.contents().toStdString();
}

TEST(XdgAutostartEntry, TheCommandIsTheBareNameOnlyWhenThePathLeadsToTheSameProgram) {
  test::TempDir dir;
  // An installed layout: the program in a private folder, a link to it in a folder on the PATH.
  const QString program = dir.file(QStringLiteral("lib/quorvel/quorvel"));
  writeText(program, "#!/bin/sh\n");
  QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  ASSERT_TRUE(QDir().mkpath(dir.file(QStringLiteral("bin"))));
  // The target is relative to the link's own folder, so it leads from bin to lib/quorvel/quorvel.
  ASSERT_TRUE(QFile::link(QStringLiteral("../lib/quorvel/quorvel"), dir.file(QStringLiteral("bin/quorvel"))));
  // Another copy of the program, not the one on the PATH.
  const QString other = dir.file(QStringLiteral("build/quorvel"));
  writeText(other, "#!/bin/sh\n");
  QFile::setPermissions(other, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // The PATH belongs to the whole test process, so it is saved here and put back before the
  // checks, where a failure can't leave it changed for later tests.
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", QFile::encodeName(dir.file(QStringLiteral("bin"))) + ':' + path);
  const QString installed = XdgAutostartEntry::commandFor(program);
  // A program called quorvel is found on the PATH here too, but it leads to another file, so the
  // full path must be kept. Otherwise the session would start the wrong copy.
  const QString elsewhere = XdgAutostartEntry::commandFor(other);
  qputenv("PATH", path);
  // With the old PATH back, the bare name no longer leads to this program. This expects that no
  // folder on the tester's PATH links to the temporary one.
  const QString offPath = XdgAutostartEntry::commandFor(program);

  EXPECT_EQ(installed, QStringLiteral("quorvel"));
  EXPECT_EQ(elsewhere, other);
  EXPECT_EQ(offPath, program);
}

TEST(XdgAutostartEntry, AnEntryTheDesktopSwitchedOffCountsAsGone) {
  test::TempDir dir;
  XdgAutostartEntry entry(dir.path(), QStringLiteral("quorvel"));
  // Each line is added to contents that would otherwise count as current, so it alone makes the
  // difference.
  for (const QByteArray& line : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
    writeText(entry.path(), entry.contents().toUtf8() + line + '\n');
    EXPECT_FALSE(entry.exists()) << line.toStdString();
    EXPECT_FALSE(entry.current()) << line.toStdString();
  }
  // Another program's Exec line: there, but not this program's entry.
  writeText(entry.path(), "[Desktop Entry]\nType=Application\nName=Quorvel\nExec=/old/place/quorvel --minimized\n");
  EXPECT_TRUE(entry.exists());
  EXPECT_FALSE(entry.current());
  // create() replaces an entry with a foreign Exec line instead of leaving it because a file is
  // there.
  ASSERT_EQ(entry.create(), QString());
  EXPECT_TRUE(entry.current());
}

TEST(XdgAutostartEntry, AFolderThatCannotBeWrittenGivesTheReason) {
  test::TempDir dir;
  // The autostart "folder" is a file.
  writeText(dir.file(QStringLiteral("autostart")), "not a folder");
  XdgAutostartEntry entry(dir.path(), QStringLiteral("quorvel"));
  // A file in place of the folder makes creation fail even for root, whom missing write
  // permissions would not stop.
  const QString error = entry.create();
  EXPECT_FALSE(error.isEmpty());
  EXPECT_TRUE(error.contains(dir.file(QStringLiteral("autostart")))) << error.toStdString();
  EXPECT_FALSE(entry.exists());
}

}  // namespace
