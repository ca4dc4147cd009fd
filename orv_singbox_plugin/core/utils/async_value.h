#pragma once
// AsyncValue<T>: the published value of an asynchronous holder, in exactly one
// of three states: loading, data (a T) or error (a message text). Holders
// replace the whole value on every change; equality compares state and payload.

#include <QString>

#include <cassert>
#include <utility>
#include <variant>

namespace quorvel {

template <typename T>
class AsyncValue {
 public:
  struct Loading { bool operator==(const Loading&) const = default; };
  struct Error {
    QString message;
    bool operator==(const Error&) const = default;
  };

  AsyncValue() : state_(Loading{}) {}
  static AsyncValue loading() { return AsyncValue(); }
  static AsyncValue data(T value) { return AsyncValue(std::move(value)); }
  static AsyncValue error(QString message) { return AsyncValue(Error{std::move(message)}); }

  bool isLoading() const { return std::holds_alternative<Loading>(state_); }
  bool hasData() const { return std::holds_alternative<T>(state_); }
  bool hasError() const { return std::holds_alternative<Error>(state_); }

  const T& value() const { assert(hasData()); return std::get<T>(state_); }
  // The data when present, else nullptr.
  const T* valueOrNull() const { return std::get_if<T>(&state_); }
  const QString& errorMessage() const { assert(hasError()); return std::get<Error>(state_).message; }

  bool operator==(const AsyncValue&) const = default;

 private:
  explicit AsyncValue(T value) : state_(std::move(value)) {}
  explicit AsyncValue(Error e) : state_(std::move(e)) {}
  std::variant<Loading, T, Error> state_;
};

}  // namespace quorvel
