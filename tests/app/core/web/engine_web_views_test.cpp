// Loading the web engine module: what happens when it cannot be used.

#include "app/core/web/engine_web_views.h"
#include "support/test_support.h"

#include <QWidget>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Points EngineWebViews at a library that does not exist and at one without the factory function,
// expecting null and a matching reason from both, and checks where the module is looked for by
// default.
struct UnusableModule {
  const char* name;
  QString path;
  const char* reasonPart;
};

TEST(EngineWebViewsTest, AnUnusableModuleGivesNoViewsAndOneLoggedReason) {
  const UnusableModule modules[] = {
      {"missing", QStringLiteral(QUORVEL_TEST_BIN_DIR "/libquorvel_no_such_module.so"), "could not be loaded"},
      {"without the factory", QStringLiteral(WEB_MODULE_WITHOUT_FACTORY), "has no quorvelCreateWebEnginePage"},
  };
  for (const UnusableModule& module : modules) {
    SCOPED_TRACE(module.name);
    test::LogCapture log;
    EngineWebViews views(module.path);
    QWidget parent;
    EXPECT_EQ(views.create(&parent), nullptr);
    // Asking again must fail the same way and add no second log line.
    EXPECT_EQ(views.create(&parent), nullptr);
    EXPECT_TRUE(views.unavailableReason().contains(QLatin1String(module.reasonPart)))
        << views.unavailableReason().toStdString();
    // filter keeps the lines that contain the reason, so two failed calls must leave exactly one.
    EXPECT_EQ(log.lines().filter(views.unavailableReason()).size(), 1) << log.joined().toStdString();
  }
}

TEST(EngineWebViewsTest, TheModuleIsLookedForBesideTheExecutable) {
  EXPECT_EQ(EngineWebViews::defaultModulePath(),
            QCoreApplication::applicationDirPath() + QStringLiteral("/libquorvel_web_engine.so"));
}

}  // namespace
}  // namespace quorvel
