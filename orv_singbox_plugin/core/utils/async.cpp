#include "async.h"

#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace quorvel {

std::string errorText(std::exception_ptr error) {
  if (!error) return "null";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

QCoro::Task<> nextChange(Observable* holder) {
  // A one-shot receiver of its own: the first change finishes it, later ones
  // find it finished. It is deleted from the event loop, never inside the
  // queued call that resumes this coroutine.
  std::shared_ptr<detail::RaceSignal> once(new detail::RaceSignal(), [](detail::RaceSignal* s) { s->deleteLater(); });
  QObject::connect(holder, &Observable::changed, once.get(), &detail::RaceSignal::finish);
  QObject::connect(holder, &QObject::destroyed, once.get(), &detail::RaceSignal::finish);
  co_await qCoro(once.get(), &detail::RaceSignal::finished);
}

QCoro::Task<> pauseFor(std::chrono::milliseconds time) {
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  timer.start(time);
  co_await timer;
}

}  // namespace quorvel
