// The command line as main() reads it before anything else exists: the
// program's own options, Qt's options let through, and refusals.

#include "app/command_line.h"

#include <gtest/gtest.h>

using quorvel::CommandLine;
using Action = CommandLine::Action;

namespace {

CommandLine parse(std::initializer_list<const char*> arguments) {
  QStringList list{QStringLiteral("/usr/bin/quorvel")};
  for (const char* a : arguments) list << QString::fromUtf8(a);
  return CommandLine::parse(list);
}

TEST(CommandLine, ReadsTheProgramsOptionsAndLetsQtsOwnThrough) {
  struct Case {
    std::initializer_list<const char*> arguments;
    Action action;
    bool minimized;
  };
  const Case cases[] = {
      {{}, Action::run, false},
      {{"--minimized"}, Action::run, true},
      {{"--deployment", "/etc/q.json"}, Action::run, false},
      {{"--deployment=/tmp/a b.json", "--minimized"}, Action::run, true},
      // A file is taken as it is, even one that looks like an option.
      {{"--deployment", "--version"}, Action::run, false},
      {{"--version"}, Action::version, false},
      {{"-v"}, Action::version, false},
      {{"--help"}, Action::help, false},
      {{"-h"}, Action::help, false},
      // The first of --version and --help wins, whatever else follows.
      {{"--minimized", "--help", "--bogus"}, Action::help, true},
      {{"--version", "--help"}, Action::version, false},
      // Qt's options: a session manager's -session, a platform, a style; with one dash or two.
      {{"-session", "1012a5c3e4", "--minimized"}, Action::run, true},
      {{"-platform", "offscreen"}, Action::run, false},
      {{"--platform", "xcb", "-reverse"}, Action::run, false},
      {{"-style=Fusion", "-qmljsdebugger=port:3768"}, Action::run, false},
      // The value after a Qt option is its value, not the program's option.
      {{"-name", "--version"}, Action::run, false},
  };
  for (const Case& c : cases) {
    QStringList shown;
    for (const char* a : c.arguments) shown << QString::fromUtf8(a);
    SCOPED_TRACE(shown.join(QLatin1Char(' ')).toStdString());
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.minimized, c.minimized);
    EXPECT_TRUE(line.problem.isEmpty()) << line.problem.toStdString();
  }
}

TEST(CommandLine, RefusesWhatItDoesNotKnowWithOneLineNamingIt) {
  struct Case {
    std::initializer_list<const char*> arguments;
    const char* problem;
  };
  const Case cases[] = {
      {{"--bogus"}, "unknown option \"--bogus\""},
      {{"--minimized", "-x"}, "unknown option \"-x\""},
      {{"--minimised"}, "unknown option \"--minimised\""},
      {{"--version=2"}, "unknown option \"--version=2\""},
      // A flag of Qt's takes no value.
      {{"-reverse=yes"}, "unknown option \"-reverse=yes\""},
      {{"--deployment"}, "option --deployment needs a file"},
      {{"--deployment="}, "option --deployment needs a file"},
      {{"settings.json"}, "unexpected argument \"settings.json\""},
      {{"-"}, "unexpected argument \"-\""},
      {{"--minimized", "http://example.com/x"}, "unexpected argument \"http://example.com/x\""},
  };
  for (const Case& c : cases) {
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, Action::refuse) << c.problem;
    EXPECT_EQ(line.problem, QString::fromUtf8(c.problem));
    EXPECT_FALSE(line.problem.contains(QLatin1Char('\n')));
  }
}

}  // namespace
