// Times 10 sequential awaited preference writes (each one on disk before the
// next starts), repeated to give a median. Prints one line per figure.

#include "platform/preference_store/preference_store.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QCoro::Task<> tenWrites(quorvel::PreferenceStore& store, int round, bool& done, QEventLoop& loop) {
  for (int i = 0; i < 10; ++i) {
    // Each round stores new values under the same ten keys: round 3 writes 30 to 39, so no write
    // repeats what an earlier round stored there.
    co_await store.set(QStringLiteral("key-%1").arg(i), qint64(round * 10 + i));
  }
  done = true;
  loop.quit();
}

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  auto store = quorvel::PreferenceStore::open(dir.filePath(QStringLiteral("preferences.json")));
  std::vector<double> samples;
  for (int round = 0; round < 21; ++round) {
    QEventLoop loop;
    bool done = false;
    QElapsedTimer timer;
    timer.start();
    tenWrites(*store, round, done, loop);
    // If no write suspends, tenWrites finishes inside the call above, and its quit() reaches a
    // loop that is not running yet and has no effect. exec() would then wait forever, so done is
    // tested first.
    if (!done) loop.exec();
    samples.push_back(double(timer.nsecsElapsed()) / 1e6);
  }
  std::sort(samples.begin(), samples.end());
  std::printf("10 sequential awaited preference writes: median %.2f ms, max %.2f ms (21 rounds)\n",
              samples[samples.size() / 2], samples.back());
  return 0;
}
