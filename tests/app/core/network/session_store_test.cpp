// SessionStore: the token in the credential store, the memory fallback
// without one, the move of an old token out of the preference file, and the
// order of the session writes; the QtKeychain adaptor on this machine.
#include "app/core/network/session_store.h"
#include "platform/credential_store/keychain_credential_store.h"
#include "platform/credential_store/memory_credential_store.h"
#include "support/test_support.h"

#include <QFile>
#include <QTimer>

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>
#include <QUuid>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

struct SessionStoreTest : ::testing::Test {
  test::TempDir dir;
  std::unique_ptr<PreferenceStore> store = PreferenceStore::open(dir.file(QStringLiteral("preferences.json")));
  QString fileText() {
    QFile file(dir.file(QStringLiteral("preferences.json")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
};

}  // namespace

TEST_F(SessionStoreTest, TheTokenGoesToTheCredentialStoreOnly) {
  MemoryCredentialStore credentials;
  SessionStore session(store.get(), &credentials);
  test::runSync(session.ready());
  EXPECT_FALSE(session.token());
  EXPECT_TRUE(test::runSync(session.saveSignIn(true, QStringLiteral("tok-secret-1"), QStringLiteral("{\"id\":\"1\"}"))));
  EXPECT_EQ(session.token(), QStringLiteral("tok-secret-1"));
  EXPECT_EQ(credentials.entries[QStringLiteral("auth_token")], QStringLiteral("tok-secret-1"));
  EXPECT_FALSE(fileText().contains(QStringLiteral("tok-secret-1")));
  EXPECT_TRUE(session.loggedIn());
  EXPECT_EQ(session.storedUser(), QStringLiteral("{\"id\":\"1\"}"));

  // An empty token leaves the stored one; a new store instance loads it.
  test::runSync(session.saveSignIn(false, QString(), QStringLiteral("{}")));
  SessionStore restarted(store.get(), &credentials);
  test::runSync(restarted.ready());
  EXPECT_EQ(restarted.token(), QStringLiteral("tok-secret-1"));

  int cleared = 0;
  QObject::connect(&restarted, &SessionStore::cleared, [&cleared]() { ++cleared; });
  EXPECT_TRUE(test::runSync(restarted.clear()));
  EXPECT_EQ(cleared, 1);
  EXPECT_FALSE(restarted.token());
  EXPECT_TRUE(credentials.entries.empty());
  EXPECT_EQ(store->keys(), QStringList{QStringLiteral("auth_logged_in")});
  EXPECT_FALSE(restarted.loggedIn());
}

namespace {

// A credential store that takes its time to write, as an OS store may.
class SlowCredentialStore : public MemoryCredentialStore {
 public:
  QCoro::Task<WriteResult> write(QString key, QString secret) override {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(50);
    co_await timer;
    WriteResult result = co_await MemoryCredentialStore::write(key, secret);
    co_return result;
  }
};

}  // namespace

TEST_F(SessionStoreTest, TheSignedInFlagIsWrittenOnlyOnceTheTokenIsStored) {
  // Whatever follows the flag (the redirect to the home screen and its first
  // signed requests) must find the token.
  SlowCredentialStore credentials;
  SessionStore session(store.get(), &credentials);
  test::runSync(session.ready());
  QCoro::Task<bool> saving = session.saveSignIn(true, QStringLiteral("tok-secret-2"), QStringLiteral("{}"));
  EXPECT_FALSE(session.loggedIn());
  EXPECT_TRUE(test::runSync(std::move(saving)));
  EXPECT_TRUE(session.loggedIn());
  EXPECT_EQ(session.token(), QStringLiteral("tok-secret-2"));
}

TEST_F(SessionStoreTest, WithoutACredentialStoreTheTokenLivesInMemoryWithOneWarning) {
  MemoryCredentialStore none(false);
  SessionStore session(store.get(), &none);
  test::LogCapture log;
  test::runSync(session.ready());
  test::runSync(session.saveSignIn(false, QStringLiteral("tok-memory-2"), QStringLiteral("{}")));
  test::runSync(session.saveSignIn(false, QStringLiteral("tok-memory-3"), QStringLiteral("{}")));
  EXPECT_EQ(session.token(), QStringLiteral("tok-memory-3"));
  EXPECT_EQ(log.joined().count(QStringLiteral("kept in memory")), 1) << log.joined().toStdString();
  EXPECT_FALSE(log.contains(QStringLiteral("tok-memory")));
  EXPECT_FALSE(fileText().contains(QStringLiteral("tok-memory")));
  EXPECT_EQ(none.reads, 1) << "an unavailable store is not asked again";
  EXPECT_TRUE(test::runSync(session.clear()));
  EXPECT_FALSE(session.token());
}

TEST_F(SessionStoreTest, AnOldTokenInThePreferenceFileMovesToTheCredentialStore) {
  test::runSync(store->set(QStringLiteral("auth_token"), PreferenceValue(QStringLiteral("tok-legacy-4"))));
  MemoryCredentialStore credentials;
  SessionStore session(store.get(), &credentials);
  // Two requests at once wait for the same load.
  auto both = [](SessionStore& s) -> QCoro::Task<> {
    QCoro::Task<> first = s.ready();
    QCoro::Task<> second = s.ready();
    co_await std::move(first);
    co_await std::move(second);
  };
  test::runSync(both(session));
  EXPECT_EQ(credentials.reads, 1);
  EXPECT_EQ(session.token(), QStringLiteral("tok-legacy-4"));
  EXPECT_EQ(credentials.entries[QStringLiteral("auth_token")], QStringLiteral("tok-legacy-4"));
  EXPECT_FALSE(store->contains(QStringLiteral("auth_token")));
  EXPECT_FALSE(fileText().contains(QStringLiteral("tok-legacy-4")));
}

TEST_F(SessionStoreTest, ARestartThatCannotLoadTheTokenSignsOutConsistently) {
  // The last run had no credential store: its token lived in memory only.
  {
    MemoryCredentialStore none(false);
    SessionStore lastRun(store.get(), &none);
    test::runSync(lastRun.ready());
    test::runSync(lastRun.saveSignIn(true, QStringLiteral("tok-gone-5"), QStringLiteral("{\"id\":\"5\"}")));
    ASSERT_TRUE(lastRun.loggedIn());
  }
  struct Case {
    const char* name;
    bool available;
    bool tokenStored;
    bool signedOut;
  };
  for (const Case& c : {Case{"no credential store", false, false, true},
                        Case{"token missing from the store", true, false, true},
                        Case{"token loaded", true, true, false}}) {
    SCOPED_TRACE(c.name);
    test::runSync(store->set(QStringLiteral("auth_logged_in"), PreferenceValue(true)));
    test::runSync(store->set(QStringLiteral("auth_user"), PreferenceValue(QStringLiteral("{\"id\":\"5\"}"))));
    MemoryCredentialStore credentials(c.available);
    if (c.tokenStored) credentials.entries[QStringLiteral("auth_token")] = QStringLiteral("tok-kept-6");
    SessionStore restarted(store.get(), &credentials);
    EXPECT_EQ(test::runSync(restarted.dropSessionWithoutToken()), c.signedOut);
    EXPECT_EQ(restarted.loggedIn(), !c.signedOut);
    EXPECT_EQ(restarted.storedUser().has_value(), !c.signedOut);
  }
}

TEST(KeychainCredentialStore, AnswersWithoutBlockingOnThisMachine) {
  // With or without a Secret Service the job finishes; without one the
  // answer is an error, never a hang.
  KeychainCredentialStore keychain(QStringLiteral("QuorvelTest"));
  auto read = test::runSync(keychain.read(QUuid::createUuid().toString()));
  EXPECT_NE(read.status, CredentialStore::Status::ok);
  EXPECT_TRUE(read.secret.isEmpty());
}
