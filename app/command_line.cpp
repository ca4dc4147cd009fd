/*
 * Turns the argument list into one CommandLine value without needing an application object. parse
 * walks the list once from left to right: version, help and the first bad argument end the walk,
 * while the other accepted arguments let it go on. Qt's own options are recognised only so that
 * they are not refused, and their values are neither checked nor kept.
 */
#include "command_line.h"

#include <algorithm>
#include <array>

namespace quorvel {

namespace {

// Qt's own options (QGuiApplication, QApplication, the X11 platform), taken
// by the application object. Qt reads "--name" as "-name" too.
constexpr std::array qtOptionsWithValue{QLatin1String("platform"),
                                        QLatin1String("platformpluginpath"),
                                        QLatin1String("platformtheme"),
                                        QLatin1String("plugin"),
                                        QLatin1String("qwindowgeometry"),
                                        QLatin1String("qwindowicon"),
                                        QLatin1String("qwindowtitle"),
                                        QLatin1String("session"),
                                        QLatin1String("display"),
                                        QLatin1String("geometry"),
                                        QLatin1String("title"),
                                        QLatin1String("icon"),
                                        QLatin1String("name"),
                                        QLatin1String("style"),
                                        QLatin1String("stylesheet")};
// These stand alone: a flag written with '=' is refused, as in "-sync=1".
constexpr std::array qtFlags{QLatin1String("reverse"), QLatin1String("widgetcount"), QLatin1String("nograb"),
                             QLatin1String("dograb"),  QLatin1String("sync"),        QLatin1String("testability")};

// The comparison is exact and case-sensitive, so the name must come without its dashes and without
// "=value".
template <std::size_t N>
bool among(const std::array<QLatin1String, N>& names, const QString& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Starts from a fresh CommandLine, so a --minimized read earlier is not carried into a refusal.
CommandLine refused(const QString& problem) {
  CommandLine line;
  line.action = CommandLine::Action::refuse;
  line.problem = problem;
  return line;
}

}  // namespace

// The first deciding argument wins: "--version --bogus" prints the version, while "--bogus
// --version" is refused. An empty list, or one with only the program's name, gives Action::run.
CommandLine CommandLine::parse(const QStringList& arguments) {
  CommandLine line;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QLatin1String("--version") || a == QLatin1String("-v")) {
      line.action = Action::version;
      return line;
    }
    if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
      line.action = Action::help;
      return line;
    }
    if (a == QLatin1String("--minimized")) {
      line.minimized = true;
      continue;
    }
    if (a == QLatin1String("--deployment")) {
      if (i + 1 >= arguments.size()) return refused(QStringLiteral("option --deployment needs a file"));
      // Skipping the next argument keeps it from being read as an option: in "--deployment --help"
      // the file is named "--help" and no help is shown.
      ++i;  // the file, whatever it looks like
      continue;
    }
    if (a.startsWith(QLatin1String("--deployment="))) {
      // "--deployment=" is 13 characters long, so this size means that nothing follows the equals
      // sign. A longer argument carries a file name and passes.
      if (a.size() == 13) return refused(QStringLiteral("option --deployment needs a file"));
      continue;
    }
    // Refuses plain words, the empty argument and a single "-", so at least one character follows
    // the dash from here on.
    if (!a.startsWith(QLatin1Char('-')) || a.size() < 2) {
      return refused(QStringLiteral("unexpected argument \"%1\"").arg(a));
    }
    // Qt's options, with one dash or two; a value either follows or comes after '='.
    QString name = a.mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    // "--platform=xcb" has become "platform=xcb" with the equals sign at index 8, and is cut to
    // "platform". The position is kept, because it tells below whether the value is part of this
    // argument.
    if (equals >= 0) name.truncate(equals);
    if (among(qtOptionsWithValue, name)) {
      // When the option is the last argument, this moves i past the end and the loop condition
      // simply ends the walk.
      if (equals < 0) ++i;  // its value
      continue;
    }
    if (equals < 0 && among(qtFlags, name)) continue;
    // Accepted only in the form with '=', so a bare "-qmljsdebugger" falls through to the refusal.
    if (name == QLatin1String("qmljsdebugger") && equals >= 0) continue;
    // Names the argument as it was typed, with its dashes and value, not the shortened name.
    return refused(QStringLiteral("unknown option \"%1\"").arg(a));
  }
  return line;
}

QString CommandLine::helpText() {
  return QStringLiteral(
      "Usage: quorvel [--minimized] [--deployment FILE]\n"
      "       quorvel --version | --help\n"
      "\n"
      "Quorvel, the desktop client of the Quorvel accelerator service.\n"
      "\n"
      "Options:\n"
      "  --minimized        start hidden in the system tray (shown when there is no tray)\n"
      "  --deployment FILE  read the deployment settings from FILE\n"
      "  -v, --version      print the version and exit\n"
      "  -h, --help         print this help and exit\n"
      "\n"
      "Without --deployment the settings come from $QUORVEL_DEPLOYMENT, else from\n"
      "deployment.json beside the program. Only one instance runs per user: a second\n"
      "start brings the running window to the front.\n");
}

}  // namespace quorvel
