#pragma once
// StepClock: where the time of one connect went, step by step. start() at
// the tap, mark("node list") as each step ends; steps() gives each step's own
// time, text() one line for the log ("node list 12.3 ms, registrations ...").

#include <QElapsedTimer>
#include <QList>
#include <QString>

namespace quorvel {

struct TimedStep {
  QString name;
  double ms = 0;  // the step alone, from the end of the one before
};

class StepClock {
 public:
  void start() {
    steps_.clear();
    timer_.start();
    last_ = 0;
  }
  void mark(const QString& name) {
    if (!timer_.isValid()) return;
    const qint64 now = timer_.nsecsElapsed();
    steps_.append({name, double(now - last_) / 1e6});
    last_ = now;
  }
  const QList<TimedStep>& steps() const { return steps_; }
  QString text() const {
    QStringList parts;
    for (const TimedStep& s : steps_) parts << s.name + QLatin1Char(' ') + QString::number(s.ms, 'f', 1) + " ms";
    return parts.join(QStringLiteral(", "));
  }

 private:
  QElapsedTimer timer_;
  qint64 last_ = 0;
  QList<TimedStep> steps_;
};

}  // namespace quorvel
