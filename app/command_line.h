#pragma once
// CommandLine: what the quorvel program was asked for, read from its
// arguments before anything else exists (no application object, no display,
// no deployment settings), so that --version and --help answer anywhere.
//
//   quorvel [--minimized] [--deployment FILE]
//   quorvel --version | --help
//
// Qt's own options (-platform NAME, -session ID from a session manager, ...)
// are let through for the application object; any other argument is refused
// with one line naming it. --deployment is checked here (it needs a file);
// the file itself is taken by DeploymentSettings::resolvePath from the
// arguments as the application object decoded them (on Windows from the
// UTF-16 command line, which main()'s argv is not).

#include <QString>
#include <QStringList>

namespace quorvel {

struct CommandLine {
  enum class Action { run, version, help, refuse };

  Action action = Action::run;
  // Start hidden in the tray, as the "silent_start" preference does.
  bool minimized = false;
  // For refuse: one line saying what was wrong, without the program's name.
  QString problem;

  // `arguments` as main() got them, the program first.
  static CommandLine parse(const QStringList& arguments);
  // The text of --help (several lines, ending with a line break).
  static QString helpText();
};

}  // namespace quorvel
