// The command line as main() reads it before anything else exists: the
// program's own options, Qt's options let through, and refusals.

#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>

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
    std::optional<const char*> deployment;
  };
  const Case cases[] = {
      {{}, Action::run, false, std::nullopt},
      {{"--minimized"}, Action::run, true, std::nullopt},
      {{"--deployment", "/etc/q.json"}, Action::run, false, "/etc/q.json"},
      {{"--deployment=/tmp/a b.json", "--minimized"}, Action::run, true, "/tmp/a b.json"},
      // A value is taken as it is, even one that looks like an option.
      {{"--deployment", "--version"}, Action::run, false, "--version"},
      {{"--version"}, Action::version, false, std::nullopt},
      {{"-v"}, Action::version, false, std::nullopt},
      {{"--help"}, Action::help, false, std::nullopt},
      {{"-h"}, Action::help, false, std::nullopt},
      // The first of --version and --help wins, whatever else follows.
      {{"--minimized", "--help", "--bogus"}, Action::help, true, std::nullopt},
      {{"--version", "--help"}, Action::version, false, std::nullopt},
      // Qt's options: a session manager's -session, a platform, a style; with one dash or two.
      {{"-session", "1012a5c3e4", "--minimized"}, Action::run, true, std::nullopt},
      {{"-platform", "offscreen"}, Action::run, false, std::nullopt},
      {{"--platform", "xcb", "-reverse"}, Action::run, false, std::nullopt},
      {{"-style=Fusion", "-qmljsdebugger=port:3768"}, Action::run, false, std::nullopt},
      // The value after a Qt option is its value, not the program's option.
      {{"-name", "--version"}, Action::run, false, std::nullopt},
  };
  for (const Case& c : cases) {
    QStringList shown;
    for (const char* a : c.arguments) shown << QString::fromUtf8(a);
    SCOPED_TRACE(shown.join(QLatin1Char(' ')).toStdString());
    const CommandLine line = parse(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.minimized, c.minimized);
    EXPECT_EQ(line.deployment.has_value(), c.deployment.has_value());
    if (c.deployment && line.deployment) EXPECT_EQ(*line.deployment, QString::fromUtf8(*c.deployment));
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
