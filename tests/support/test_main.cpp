// Test main for suites that need Qt: a QApplication on the offscreen platform.

#include <QApplication>
#include <QEvent>
#include <QEventLoop>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Before the application: a suite may open the web engine module, which
  // wants the contexts shared (an attribute only; it loads nothing).
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("QuorvelTest"));
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // Coroutines that the test's last teardown let finish resume through queued
  // calls: give them their turns before the leak check at exit.
  for (int turn = 0; turn < 20; ++turn) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
  }
  return result;
}
