/*
 * Pins down when AppScope builds, shares, keeps and drops its holders, then how a timeout wraps a
 * task and how the small result types answer. Counter tallies constructions and destructions in
 * static fields, so a test can see a holder come and go without keeping a reference to it. Those
 * tallies outlive a test, which is why resetCounter runs first wherever they are checked. Timed
 * tests wait through test::runSync(after(...)), so that pending timers can fire meanwhile.
 */
#include "orv_singbox_plugin/core/utils/app_scope.h"
#include "orv_singbox_plugin/core/utils/async.h"
#include "orv_singbox_plugin/core/utils/async_value.h"
#include "common/result/result.h"
#include "support/test_support.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

struct Counter {
  static inline int built = 0;
  static inline int destroyed = 0;
  Counter() { ++built; }
  ~Counter() { ++destroyed; }
};

// Asks the scope for Counter while it is itself being built by the scope, so a get inside a get
// has to work.
struct Dependent {
  explicit Dependent(AppScope& scope) : counter(scope.get<Counter>()) {}
  Counter& counter;
};

void resetCounter() { Counter::built = Counter::destroyed = 0; }

// The timer is a local of the coroutine, so it lives in the frame until the wait ends. The value
// passed in comes back as the result, which lets a caller recognise it.
QCoro::Task<int> after(std::chrono::milliseconds delay, int value) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.start(delay);
  co_await timer;
  co_return value;
}

}  // namespace

TEST(AppScope, GetBuildsOnceAndPassesTheScope) {
  resetCounter();
  {
    // The inner block ends the scope before the destruction count is read, since holders made by
    // get stay until the scope itself goes.
    AppScope scope;
    Dependent& d = scope.get<Dependent>();
    EXPECT_EQ(&d, &scope.get<Dependent>());
    EXPECT_EQ(&d.counter, &scope.get<Counter>());
    EXPECT_EQ(Counter::built, 1);
  }
  EXPECT_EQ(Counter::destroyed, 1);
}

TEST(AppScope, WatchedHolderDiesWithItsLastObserverAndIsRebuilt) {
  resetCounter();
  AppScope scope;
  auto first = scope.watch<Counter>();
  auto again = scope.watch<Counter>();
  EXPECT_EQ(first, again);
  first.reset();
  // One of the two owners was already released above. This releases the second, and the holder
  // must be gone at once, without the event loop running.
  again.reset();
  EXPECT_EQ(Counter::destroyed, 1);
  auto fresh = scope.watch<Counter>();
  EXPECT_EQ(Counter::built, 2);
}

TEST(AppScope, KeepAliveHoldsTheHolderForItsTime) {
  resetCounter();
  AppScope scope;
  // The pointer returned by watch is a temporary that dies with this statement, so from here on
  // only keepAlive holds the Counter.
  scope.keepAlive(scope.watch<Counter>(), 30ms);
  EXPECT_EQ(Counter::destroyed, 0);
  EXPECT_EQ(scope.watch<Counter>().get(), scope.watch<Counter>().get());
  test::runSync(after(80ms, 0));
  EXPECT_EQ(Counter::destroyed, 1);
}

TEST(AppScope, AnObservedHolderOutlivesItsLastObserverByTheGrace) {
  resetCounter();
  AppScope scope;
  auto observer = scope.observe<Counter>(40ms);
  // A raw pointer does not count as an observer; it is kept just to compare identity later.
  Counter* holder = observer.get();
  observer.reset();
  EXPECT_EQ(Counter::destroyed, 0);
  test::runSync(after(10ms, 0));
  auto back = scope.observe<Counter>(40ms);  // within the grace: the same holder
  EXPECT_EQ(back.get(), holder);
  back.reset();
  // The 40 ms grace starts again with the second release, and 120 ms is well past it. The single
  // construction checked below shows that coming back did not rebuild the holder.
  test::runSync(after(120ms, 0));
  EXPECT_EQ(Counter::destroyed, 1);
  EXPECT_EQ(Counter::built, 1);
}

TEST(AppScope, OverridesReplaceWhatWouldBeBuilt) {
  resetCounter();
  AppScope scope;
  auto fake = std::make_shared<Counter>();
  // Given before the first get or watch of this type, so that both hand out the fake.
  scope.override(fake);
  EXPECT_EQ(&scope.get<Counter>(), fake.get());
  EXPECT_EQ(scope.watch<Counter>(), fake);
}

TEST(AppScope, EnvironmentMustBeGiven) {
  AppScope bare;
  try {
    bare.appEnvironment();
    FAIL();
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "override environmentProvider");
  }
  AppScope prod(ScopeSettings{QStringLiteral("prod"), QStringLiteral("prod")});
  EXPECT_EQ(prod.pluginEnvironment(), QStringLiteral("prod"));
}

TEST(Async, WithTimeoutGivesTheResultOrATimeoutWhileTheTaskGoesOn) {
  EXPECT_EQ(test::runSync(withTimeout(after(5ms, 7), 1000ms)), 7);
  // The slow task goes on after the timeout and ends on its own.
  bool slowEnded = false;
  // The coroutine reaches its captures through the lambda object, so the lambda needs a name and
  // must outlive the task. Waiting for slowEnded below also keeps the captured flag alive until
  // the task has used it.
  auto slow = [&slowEnded]() -> QCoro::Task<int> {
    co_await after(300ms, 1);
    slowEnded = true;
    co_return 1;
  };
  EXPECT_THROW(test::runSync(withTimeout(slow(), 20ms)), TimeoutError);
  EXPECT_FALSE(slowEnded);
  EXPECT_TRUE(test::waitUntil([&] { return slowEnded; }));
  // An error of the task passes through unchanged.
  auto failing = []() -> QCoro::Task<int> {
    co_await after(1ms, 0);
    throw std::runtime_error("boom");
  };
  try {
    test::runSync(withTimeout(failing(), 1000ms));
    // Reached when nothing was thrown; without it a swallowed error would pass the test.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "boom");
  }
}

TEST(Values, ResultAndAsyncValueStates) {
  auto ok = Result<int, QString>::success(3);
  auto bad = Result<int, QString>::failure(QStringLiteral("x"));
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.value(), 3);
  EXPECT_EQ(bad.error(), QStringLiteral("x"));
  // Same type on both sides stays unambiguous.
  auto same = Result<QString, QString>::failure(QStringLiteral("f"));
  EXPECT_FALSE(same.ok());
  EXPECT_TRUE((Result<void, int>::success().ok()));

  auto v = AsyncValue<int>::loading();
  EXPECT_TRUE(v.isLoading());
  EXPECT_EQ(AsyncValue<int>::data(2).value(), 2);
  EXPECT_EQ(AsyncValue<int>::error(QStringLiteral("e")).errorMessage(), QStringLiteral("e"));
  EXPECT_NE(AsyncValue<int>::data(2), AsyncValue<int>::data(3));
}
