#pragma once
// StateHolder<T>: an observable holder of one immutable value. Every
// replacement emits Observable::changed (also when the new value is equal;
// callers that care compare themselves). Lives on the UI thread.

#include <QObject>

#include <utility>

namespace quorvel {

class Observable : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;
 signals:
  void changed();
};

template <typename T>
class StateHolder : public Observable {
 public:
  explicit StateHolder(T initial = T{}) : value_(std::move(initial)) {}
  const T& value() const { return value_; }

 protected:
  void setValue(T value) {
    value_ = std::move(value);
    emit changed();
  }

 private:
  T value_;
};

}  // namespace quorvel
