// The coroutine helpers: waiting for a holder's change.

#include "orv_singbox_plugin/core/utils/async.h"
#include "support/test_support.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

class Counter : public StateHolder<int> {
 public:
  void set(int v) { setValue(v); }
};

// Waits for one change, then ends: its frame is gone before any later change
// is delivered.
QCoro::Task<> awaitOneChange(Counter* holder, int* resumed) {
  co_await nextChange(holder);
  ++*resumed;
}

}  // namespace

TEST(NextChange, ChangesQueuedBehindTheFirstNeverReachAFinishedWaiter) {
  // Each round: several changes in a row before the loop runs; the waiter
  // resumes once and its frame is destroyed while the other changes are still
  // queued. Awaiting qCoro(holder, &Observable::changed) directly resumed a
  // destroyed coroutine here.
  Counter holder;
  int resumed = 0;
  for (int round = 0; round < 200; ++round) {
    QCoro::Task<> waiting = awaitOneChange(&holder, &resumed);
    holder.set(round * 3 + 1);
    holder.set(round * 3 + 2);
    holder.set(round * 3 + 3);
    test::runSync(std::move(waiting));
    QCoreApplication::processEvents();
  }
  EXPECT_EQ(resumed, 200);
}

TEST(NextChange, EndsWhenTheHolderGoesAway) {
  auto* holder = new Counter();
  int resumed = 0;
  QCoro::Task<> waiting = awaitOneChange(holder, &resumed);
  delete holder;
  test::runSync(std::move(waiting));
  EXPECT_EQ(resumed, 1);
}
