// The Debian package as the quorvel_deb target builds it: exactly the
// product's files with their modes, the control fields and the maintainer
// script, the unpacked program answering and finding its files through the
// /usr/bin link, and what lintian, AppStream and the desktop's validator say.

#include "support/test_support.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <iostream>
#include <map>

#include <gtest/gtest.h>

namespace {

using quorvel::test::TempDir;

// QStringLiteral needs a string literal, so the build must define both macros with their quotes
// included.
const QString deb = QStringLiteral(QUORVEL_DEB);
const QString version = QStringLiteral(QUORVEL_VERSION);

// The code stays -1 unless the program ended by itself, so comparing it with 0 also catches
// crashes, timeouts and programs that could not be started.
struct Finished {
  int code = -1;
  QByteArray out, err;
};

// Runs `program` to its end; `env` replaces the environment when given.
Finished run(const QString& program, const QStringList& args,
             const std::optional<QProcessEnvironment>& env = std::nullopt, int timeoutMs = 300000) {
  QProcess p;
  if (env) p.setProcessEnvironment(*env);
  p.start(program, args);
  Finished f;
  // This is false both when the time runs out and when the program could not start, so either case
  // ends in the same "did not end" message. The second wait lets the killed process go before the
  // QProcess is destroyed. Whatever it had written by then is not returned.
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished();
    f.err = "did not end: " + program.toUtf8();
    return f;
  }
  // exitCode() means something only after a normal exit; a crash is mapped to -1 so that it can't
  // be taken for success.
  f.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  f.out = p.readAllStandardOutput();
  f.err = p.readAllStandardError();
  return f;
}

// The environment of a session without a display or deployment settings.
QProcessEnvironment bareEnvironment(const TempDir& home) {
  // Starts from the caller's environment, so PATH and the locale stay, and removes just what would
  // give the program a display or other settings.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUORVEL_DEPLOYMENT"}) {
    env.remove(QString::fromLatin1(name));
  }
  // Home, data, configuration and runtime folders all lie in the temporary folder, so a run
  // neither reads nor changes the files of the user who runs the tests. Only paths are stored
  // here: the TempDir has to outlive the process started with this environment.
  env.insert(QStringLiteral("HOME"), home.path());
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.file(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.file(QStringLiteral("config")));
  env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
  return env;
}

// The package unpacked into a fresh folder (dpkg -x), as it would lie under /.
struct Unpacked {
  // Has to stay declared before root, whose initializer calls dir.file(); members are initialized
  // in the order of their declaration.
  TempDir dir;
  QString root = dir.file(QStringLiteral("root"));
  bool ok = false;
  // The fatal ASSERT macros can't be used in a constructor. A failed unpacking is therefore
  // recorded with ADD_FAILURE and left in ok, which each test asserts before it touches the tree.
  Unpacked() {
    const Finished f = run(QStringLiteral("dpkg"), {QStringLiteral("-x"), deb, root});
    ok = f.code == 0;
    if (!ok) ADD_FAILURE() << f.err.toStdString();
  }
  // Takes the installed absolute path with its leading slash: "/usr/bin/quorvel" becomes root +
  // "/usr/bin/quorvel".
  QString file(const QString& path) const { return root + path; }
};

// A file that can't be opened reads as an empty string, the same as an empty file. Callers that
// look for the absence of a text must first check that there is some text.
QString readText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// "Key=value" lines of a desktop entry's main group.
std::map<QString, QString> desktopKeys(const QString& text) {
  std::map<QString, QString> keys;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Splits at the first '=' only, so "Exec=a --b=c" gives the key "Exec" and the value "a
    // --b=c". Lines without a key are skipped, and a repeated key keeps its last value.
    if (equals > 0) keys[line.left(equals)] = line.mid(equals + 1);
  }
  return keys;
}

// Used both for the expected file list and for the check of the pictures, so a size added here is
// demanded by both tests.
const int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

TEST(Package, HoldsExactlyTheProductsFilesWithTheirModes) {
  ASSERT_TRUE(QFile::exists(deb)) << deb.toStdString();
  const Finished listing = run(QStringLiteral("dpkg-deb"), {QStringLiteral("--contents"), deb});
  ASSERT_EQ(listing.code, 0) << listing.err.toStdString();

  // "-rwxr-xr-x root/root 1234 2026-12-16 17:00 ./usr/bin/x" (and " -> target" for a link)
  std::map<QString, QString> modes;  // path -> mode, directories left out
  QString linkTarget;
  for (const QString& line : QString::fromUtf8(listing.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    // Columns are separated by runs of spaces, hence SkipEmptyParts; the size column is padded.
    // This relies on packaged paths having no spaces of their own.
    const QStringList parts = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Mode, owner, size, date, time and path make six parts, with the path at index 5.
    ASSERT_GE(parts.size(), 6) << line.toStdString();
    EXPECT_EQ(parts[1], QStringLiteral("root/root")) << line.toStdString();
    // Directories leave the loop only after the owner check, so they too must belong to root,
    // though their modes are not compared.
    if (parts[0].startsWith(QLatin1Char('d'))) continue;
    modes[parts[5]] = parts[0];
    if (parts[0].startsWith(QLatin1Char('l'))) {
      // A link adds "->" and its target, which makes eight parts with the target at index 7.
      ASSERT_EQ(parts.size(), 8) << line.toStdString();
      linkTarget = parts[7];
    }
  }

  std::map<QString, QString> expected = {
      {"./usr/bin/quorvel", "lrwxrwxrwx"},
      {"./usr/lib/quorvel/quorvel", "-rwxr-xr-x"},
      {"./usr/lib/quorvel/quorvel-tun-helper", "-rwxr-xr-x"},
      {"./usr/lib/quorvel/libcore.so", "-rw-r--r--"},
      {"./usr/lib/quorvel/liborv_singbox_plugin_plugin.so", "-rw-r--r--"},
      {"./usr/lib/quorvel/libquorvel_web_engine.so", "-rw-r--r--"},
      {"./usr/lib/quorvel/deployment.json", "-rw-r--r--"},
      {"./usr/share/applications/com.quorvel.Quorvel.desktop", "-rw-r--r--"},
      {"./usr/share/metainfo/com.quorvel.Quorvel.metainfo.xml", "-rw-r--r--"},
      {"./usr/share/doc/quorvel/copyright", "-rw-r--r--"},
      {"./usr/share/doc/quorvel/changelog.gz", "-rw-r--r--"},
      {"./usr/share/man/man1/quorvel.1.gz", "-rw-r--r--"},
  };
  for (int size : iconSizes) {
    // arg() replaces both %1 at once: 16 gives hicolor/16x16/apps/quorvel.png.
    expected[QStringLiteral("./usr/share/icons/hicolor/%1x%1/apps/quorvel.png").arg(size)] =
        QStringLiteral("-rw-r--r--");
  }
  // One list against the other, so that a missing file and a stray one (the
  // reference service, a test, a benchmark) both show.
  QStringList missing, stray, wrongMode;
  for (const auto& [path, mode] : expected) {
    auto it = modes.find(path);
    if (it == modes.end()) {
      missing << path;
    } else if (it->second != mode) {
      // Keeps the mode that was found next to the path, so the failure message shows what the
      // package has.
      wrongMode << path + QLatin1Char(' ') + it->second;
    }
  }
  for (const auto& [path, mode] : modes) {
    if (!expected.count(path)) stray << path;
  }
  EXPECT_TRUE(missing.isEmpty()) << missing.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(stray.isEmpty()) << stray.join(QLatin1Char(' ')).toStdString();
  EXPECT_TRUE(wrongMode.isEmpty()) << wrongMode.join(QLatin1Char(' ')).toStdString();
  // Relative, so that the link leads to the program wherever the tree is unpacked.
  EXPECT_EQ(linkTarget, QStringLiteral("../lib/quorvel/quorvel"));
}

TEST(Package, TheControlFieldsNameWhatTheProgramNeeds) {
  // Asked for several fields, dpkg-deb prints "Name: value" lines, which the parsing below relies
  // on. Asked for a single one it prints the bare value.
  const Finished fields = run(
      QStringLiteral("dpkg-deb"),
      {QStringLiteral("--field"), deb, QStringLiteral("Package"), QStringLiteral("Version"), QStringLiteral("Depends"),
       QStringLiteral("Recommends"), QStringLiteral("Maintainer"), QStringLiteral("Section")});
  ASSERT_EQ(fields.code, 0) << fields.err.toStdString();
  const std::map<QString, QString> control = [&] {
    std::map<QString, QString> values;
    for (const QString& line : QString::fromUtf8(fields.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      // Splits at the first ": " and skips both characters: "Section: net" becomes "Section" and
      // "net".
      const qsizetype colon = line.indexOf(QStringLiteral(": "));
      if (colon > 0) values[line.left(colon)] = line.mid(colon + 2);
    }
    return values;
  }();
  // at() throws when a field is absent, so a missing field fails the test instead of being
  // compared as an empty value.
  EXPECT_EQ(control.at(QStringLiteral("Package")), QStringLiteral("quorvel"));
  EXPECT_EQ(control.at(QStringLiteral("Version")), version);
  EXPECT_EQ(control.at(QStringLiteral("Section")), QStringLiteral("net"));
  EXPECT_FALSE(control.at(QStringLiteral("Maintainer")).isEmpty());
  EXPECT_EQ(control.at(QStringLiteral("Recommends")), QStringLiteral("libkf5config-bin"));

  QStringList depends;
  for (const QString& d : control.at(QStringLiteral("Depends")).split(QLatin1Char(','))) {
    // Keeps the package name and drops the version condition: " libc6 (>= 2.34)" is trimmed and
    // cut at the first space to "libc6". Of alternatives such as "a | b" only the first is kept.
    depends << d.trimmed().section(QLatin1Char(' '), 0, 0);
  }
  // What no library names, and what the libraries do: the program (Qt Widgets),
  // and from the private folder the core (OpenSSL, RE2) and the web module
  // (Qt WebEngine), which shows that dpkg-shlibdeps looked there.
  for (const char* package :
       {"fonts-noto-cjk", "fonts-noto-color-emoji", "geoip-database", "gsettings-desktop-schemas", "libcap2-bin",
        "libqt6webenginecore6-bin", "libc6", "libqt6widgets6", "libssl3", "libre2-9", "libqt6webenginewidgets6"}) {
    // Compares whole list elements, so "libqt6widgets6" is not satisfied by a longer name that
    // contains it.
    EXPECT_TRUE(depends.contains(QString::fromLatin1(package))) << package << " in " << depends.join(' ').toStdString();
  }
}

TEST(Package, ThePostinstGrantsTheHelpersRightAndNeverFailsTheInstall) {
  TempDir dir;
  // Unpacks the control files, the maintainer script among them, into a folder of the test's own;
  // nothing gets installed.
  const Finished control =
      run(QStringLiteral("dpkg-deb"), {QStringLiteral("--control"), deb, dir.file(QStringLiteral("control"))});
  ASSERT_EQ(control.code, 0) << control.err.toStdString();
  const QString postinst = dir.file(QStringLiteral("control/postinst"));
  ASSERT_TRUE(QFileInfo(postinst).isExecutable());

  // A setcap of the test's own in front of the PATH: it records what it was
  // asked and succeeds or fails as told.
  const QString bin = dir.file(QStringLiteral("bin"));
  ASSERT_TRUE(QDir().mkpath(bin));
  QFile fake(bin + QStringLiteral("/setcap"));
  ASSERT_TRUE(fake.open(QIODevice::WriteOnly));
  // Each call appends its arguments as one line to the log, so the number of lines is the number
  // of calls. The log's path and the exit code come from the environment, which lets one script
  // serve all cases.
  fake.write("#!/bin/sh\necho \"$@\" >> \"$SETCAP_LOG\"\nexit \"$SETCAP_EXIT\"\n");
  fake.close();
  // Without the execute permission the shell's search of the PATH would pass over this file.
  fake.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  // args are what dpkg would hand to the script, exitCode is what the fake setcap returns, calls
  // is how often it must have been called, and warns tells whether a message is due.
  struct Case {
    const char* what;
    QStringList args;
    const char* exitCode;
    int calls;
    bool warns;
  };
  const Case cases[] = {
      {"a first install", {"configure", ""}, "0", 1, false},
      {"an upgrade, which sets it again", {"configure", "1.0.0"}, "0", 1, false},
      {"a file system without capabilities", {"configure", ""}, "1", 1, true},
      {"an aborted upgrade's clean-up", {"abort-upgrade", "1.0.0"}, "0", 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString log = dir.file(QStringLiteral("setcap.log"));
    // The fake only appends, so a log left by the previous case would be counted again: the second
    // case would see two calls instead of one.
    QFile::remove(log);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The fake's folder comes first so that it hides a real setcap, while the rest of the PATH
    // stays for the other tools of the script. This works because the script calls setcap by its
    // bare name.
    env.insert(QStringLiteral("PATH"), bin + QLatin1Char(':') + env.value(QStringLiteral("PATH")));
    env.insert(QStringLiteral("SETCAP_LOG"), log);
    env.insert(QStringLiteral("SETCAP_EXIT"), QString::fromLatin1(c.exitCode));
    const Finished f = run(postinst, c.args, env);
    // Must be 0 in every case, also when setcap returns 1, since a failing postinst would leave
    // the package half configured.
    EXPECT_EQ(f.code, 0) << f.err.toStdString();
    // When setcap was never called there is no log, and readText gives an empty string, which
    // splits into zero calls.
    const QStringList calls = readText(log).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_EQ(calls.size(), c.calls);
    for (const QString& call : calls) {
      // The helper's installed path is expected, although this script runs from a temporary
      // folder.
      EXPECT_EQ(call, QStringLiteral("cap_net_admin+ep /usr/lib/quorvel/quorvel-tun-helper"));
    }
    const QStringList lines = QString::fromUtf8(f.err).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (c.warns) {
      // The warning has to be one line, and the other cases have to be silent.
      ASSERT_EQ(lines.size(), 1) << f.err.toStdString();
      EXPECT_TRUE(lines[0].contains(QStringLiteral("TUN mode will be unavailable"))) << lines[0].toStdString();
    } else {
      EXPECT_TRUE(lines.isEmpty()) << f.err.toStdString();
    }
  }
}

TEST(Package, TheUnpackedProgramAnswersVersionAndHelpWithoutADisplay) {
  Unpacked unpacked;
  ASSERT_TRUE(unpacked.ok);
  TempDir home;
  // Thirty seconds instead of the usual five minutes: printing the version should not wait for
  // anything, and a program that hangs for want of a display should show soon.
  const Finished v = run(unpacked.file(QStringLiteral("/usr/bin/quorvel")), {QStringLiteral("--version")},
                         bareEnvironment(home), 30000);
  EXPECT_EQ(v.code, 0) << v.err.toStdString();
  // Compares the whole output, so an extra line on the standard output would fail as well.
  EXPECT_EQ(v.out, QByteArray("Quorvel " QUORVEL_VERSION "\n"));
  EXPECT_TRUE(v.err.isEmpty()) << v.err.toStdString();
  const Finished h =
      run(unpacked.file(QStringLiteral("/usr/bin/quorvel")), {QStringLiteral("--help")}, bareEnvironment(home), 30000);
  EXPECT_EQ(h.code, 0) << h.err.toStdString();
  EXPECT_TRUE(h.out.startsWith("Usage: quorvel")) << h.out.toStdString();
}

TEST(Package, TheProgramStartedThroughTheLinkFindsItsFilesInThePrivateFolder) {
  // Started as /usr/bin/quorvel with nothing but the package's own deployment
  // settings: they, and the plug-in, are found beside the real executable.
  Unpacked unpacked;
  ASSERT_TRUE(unpacked.ok);
  TempDir home;
  QProcessEnvironment env = bareEnvironment(home);
  // Set after bareEnvironment, which removes this variable. The offscreen platform lets Qt create
  // windows without a display.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  // The memory backend keeps GSettings changes inside the process and away from the user's
  // settings.
  env.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("memory"));
  QProcess app;
  app.setProcessEnvironment(env);
  // Both streams go to one buffer, so the loop below finds the start-up message whichever stream
  // it is written to.
  app.setProcessChannelMode(QProcess::MergedChannels);
  app.start(unpacked.file(QStringLiteral("/usr/bin/quorvel")), {});
  ASSERT_TRUE(app.waitForStarted(30000));

  // The plug-in is mapped from the private folder once start-up is through.
  const QString plugin =
      QFileInfo(unpacked.file(QStringLiteral("/usr/lib/quorvel/liborv_singbox_plugin_plugin.so"))).canonicalFilePath();
  const QString maps = QStringLiteral("/proc/%1/maps").arg(app.processId());
  QByteArray seen;
  QElapsedTimer waited;
  waited.start();
  bool mapped = false;
  // Ends when the plug-in is seen, when the program exits early or after 90 seconds. A crash at
  // start-up therefore fails at once, with its output, instead of using up the time.
  while (!mapped && app.state() == QProcess::Running && waited.elapsed() < 90000) {
    // There is no event loop here: this wait both lets QProcess take in output and notice an exit,
    // and paces the loop at up to 100 ms a round.
    app.waitForReadyRead(100);
    seen += app.readAll();
    // Both are required: the message shows that start-up is through, the map that the library came
    // from the unpacked folder and not from one installed on the system. The map is read only once
    // the message is there.
    mapped = seen.contains("\nbootstrap took ") && readText(maps).contains(plugin);
  }
  // Takes in what arrived after the last round, so the failure messages below show the output up
  // to this point.
  seen += app.readAll();
  EXPECT_TRUE(mapped) << seen.toStdString();
  EXPECT_FALSE(seen.contains("deployment settings")) << seen.toStdString();

  ::kill(pid_t(app.processId()), SIGTERM);
  // SIGTERM has to lead to an orderly end: the program must finish within 30 seconds and return 0.
  ASSERT_TRUE(app.waitForFinished(30000));
  EXPECT_EQ(app.exitCode(), 0) << seen.toStdString();
  // Lies under the XDG_DATA_HOME that bareEnvironment set.
  const QString log = readText(home.file(QStringLiteral("data/Quorvel/app.log")));
  // Needed before the next check, which a missing log would otherwise pass, since it reads as an
  // empty string.
  EXPECT_FALSE(log.isEmpty());
  EXPECT_FALSE(log.contains(QStringLiteral("platform plug-in not loaded"))) << log.toStdString();
}

TEST(Package, TheMenuEntryIconsAndMetainfoAreValidAndAgree) {
  Unpacked unpacked;
  ASSERT_TRUE(unpacked.ok);
  const QString desktop = unpacked.file(QStringLiteral("/usr/share/applications/com.quorvel.Quorvel.desktop"));
  const QString metainfo = unpacked.file(QStringLiteral("/usr/share/metainfo/com.quorvel.Quorvel.metainfo.xml"));

  const Finished entry = run(QStringLiteral("desktop-file-validate"), {desktop});
  EXPECT_EQ(entry.code, 0) << entry.out.toStdString() << entry.err.toStdString();
  // The validator can print warnings and still return 0, so silence is demanded too.
  EXPECT_TRUE(entry.out.trimmed().isEmpty()) << entry.out.toStdString();
  const std::map<QString, QString> keys = desktopKeys(readText(desktop));
  EXPECT_EQ(keys.at(QStringLiteral("Name")), QStringLiteral("Quorvel"));
  EXPECT_EQ(keys.at(QStringLiteral("Exec")), QStringLiteral("quorvel"));
  EXPECT_EQ(keys.at(QStringLiteral("Icon")), QStringLiteral("quorvel"));
  EXPECT_EQ(keys.at(QStringLiteral("Categories")), QStringLiteral("Network;"));
  // The Exec key names a bare command, which the link in /usr/bin has to provide. isExecutable()
  // follows the link, so a dangling one fails here.
  EXPECT_TRUE(QFileInfo(unpacked.file(QStringLiteral("/usr/bin/quorvel"))).isExecutable());

  // The metainfo alone, then with the tree it describes (the desktop entry, the icons).
  const Finished alone = run(QStringLiteral("appstreamcli"), {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                                              QStringLiteral("--explain"), metainfo});
  EXPECT_EQ(alone.code, 0) << alone.out.toStdString() << alone.err.toStdString();
  // Given the root of the tree, the tool can also look up the files that the metainfo refers to;
  // --no-net keeps the result independent of a connection.
  const Finished tree =
      run(QStringLiteral("appstreamcli"), {QStringLiteral("validate-tree"), QStringLiteral("--no-net"), unpacked.root});
  EXPECT_EQ(tree.code, 0) << tree.out.toStdString() << tree.err.toStdString();
  const QString xml = readText(metainfo);
  // These are plain text searches, not XML parsing, so a change of spacing or attribute order in
  // the metainfo fails them even if the meaning stays the same.
  EXPECT_TRUE(xml.contains(QStringLiteral("<id>com.quorvel.Quorvel</id>")));
  EXPECT_TRUE(xml.contains(QStringLiteral("<launchable type=\"desktop-id\">com.quorvel.Quorvel.desktop</launchable>")));
  // The closing '>' is left out so that further attributes, such as a date, may follow the
  // version.
  EXPECT_TRUE(xml.contains(QStringLiteral("<release version=\"%1\"").arg(version))) << xml.toStdString();
  EXPECT_TRUE(xml.contains(QStringLiteral("<summary xml:lang=\"zh-CN\">")));
  EXPECT_TRUE(xml.contains(QStringLiteral("<content_rating type=\"oars-1.1\"")));

  // Each icon is a picture of its folder's size.
  for (int size : iconSizes) {
    QImageReader icon(unpacked.file(QStringLiteral("/usr/share/icons/hicolor/%1x%1/apps/quorvel.png").arg(size)));
    EXPECT_EQ(icon.format(), QByteArray("png")) << size;
    // An unreadable picture has an invalid size, which never equals the expected square.
    EXPECT_EQ(icon.size(), QSize(size, size)) << size;
  }
}

TEST(Package, LintianFindsNoErrors) {
  const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
  ASSERT_FALSE(lintian.isEmpty()) << "lintian is installed by scripts/install-deps";
  // A limit of 0 turns off lintian's cap on repeated tags, so each occurrence is listed.
  const Finished f = run(lintian, {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), deb});
  // Exit code 2 means lintian itself failed; 1 only that it found errors.
  ASSERT_NE(f.code, 2) << f.err.toStdString();
  // Only lines that start with "E: " fail the test; the rest is kept apart for printing.
  QStringList errors, others;
  for (const QString& line : QString::fromUtf8(f.out).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    (line.startsWith(QStringLiteral("E: ")) ? errors : others) << line;
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  // The warnings and notes, for whoever reads the test's output.
  for (const QString& line : others) std::cout << "lintian: " << line.toStdString() << '\n';
}

}  // namespace
