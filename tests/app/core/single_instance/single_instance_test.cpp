/*
 * Checks that one launch per socket name becomes primary and listens, while a later one becomes
 * secondary and makes the first emit activationRequested. Each claim runs to its end through
 * test::runSync, and the signal is then awaited with a QSignalSpy. The role must pass on both
 * after a normal end and after a crash that leaves the socket file behind.
 */
#include "app/core/single_instance/single_instance.h"
#include "support/test_support.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#endif

using namespace quorvel;

namespace {

struct SingleInstanceTest : ::testing::Test {
  test::TempDir dir;
  // A socket path inside the test's own temporary folder keeps the tests apart from each other and
  // from a running application.
  QString name() const { return dir.file(QStringLiteral("instance.sock")); }
};

}  // namespace

TEST_F(SingleInstanceTest, ALaterLaunchAsksTheFirstToComeToTheFront) {
  SingleInstance first(name());
  ASSERT_EQ(test::runSync(first.claim()), SingleInstance::Role::primary);
  EXPECT_TRUE(first.listening());
  QSignalSpy activations(&first, &SingleInstance::activationRequested);

  SingleInstance second(name());
  EXPECT_EQ(test::runSync(second.claim()), SingleInstance::Role::secondary);
  EXPECT_FALSE(second.listening());
  ASSERT_TRUE(activations.wait(5000));
  EXPECT_EQ(activations.count(), 1);

  // Anything but the activation request is ignored.
  QLocalSocket stranger;
  stranger.connectToServer(name());
  ASSERT_TRUE(stranger.waitForConnected(2000));
  stranger.write("quit\n");
  stranger.flush();
  // Waits out the full 300 ms, as the absence of a signal can't be seen sooner.
  EXPECT_FALSE(activations.wait(300));
  EXPECT_EQ(activations.count(), 1);
}

TEST_F(SingleInstanceTest, TheNameIsFreeAgainOnceTheFirstHasEnded) {
  {
    SingleInstance first(name());
    ASSERT_EQ(test::runSync(first.claim()), SingleInstance::Role::primary);
  }
  // The first instance was destroyed at the end of the block above, which must release the name.
  SingleInstance next(name());
  EXPECT_EQ(test::runSync(next.claim()), SingleInstance::Role::primary);
  EXPECT_TRUE(next.listening());
}

#ifdef Q_OS_UNIX
// A crashed instance leaves its socket file behind; nobody answers on it.
TEST_F(SingleInstanceTest, ASocketLeftByACrashDoesNotBlockTheStart) {
  const QByteArray path = QFile::encodeName(name());
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ::strncpy(address.sun_path, path.constData(), sizeof(address.sun_path) - 1);
  // bind creates the socket file, but without listen a connection to it is refused.
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  ::close(fd);
  // Closing the descriptor does not remove the file, so the name is still taken on disk.
  ASSERT_TRUE(QFile::exists(name()));

  SingleInstance instance(name());
  EXPECT_EQ(test::runSync(instance.claim()), SingleInstance::Role::primary);
  EXPECT_TRUE(instance.listening());
  QSignalSpy activations(&instance, &SingleInstance::activationRequested);
  // Taking the role is not enough: the recovered socket must also accept a later launch.
  SingleInstance later(name());
  EXPECT_EQ(test::runSync(later.claim()), SingleInstance::Role::secondary);
  EXPECT_TRUE(activations.wait(5000));
}
#endif

// Two launches find each other only if both work out the same name.
TEST(SingleInstanceName, IsPerDataFolder) {
  const QString name = SingleInstance::defaultName();
  EXPECT_TRUE(name.contains(QStringLiteral("quorvel-"))) << name.toStdString();
  EXPECT_EQ(name, SingleInstance::defaultName());
}
