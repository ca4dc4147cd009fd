#pragma once
// Result<T, F>: the value of an operation that either succeeded with a T or
// failed with an F. Failures are ordinary values (no exceptions cross an API
// that returns a Result). Result<void, F> carries no success value.
//
//   Result<int, QString> r = Result<int, QString>::success(3);
//   if (r.ok()) use(r.value()); else show(r.error());

#include <cassert>
#include <utility>
#include <variant>

namespace quorvel {

template <typename T, typename F>
class Result {
 public:
  static Result success(T value) { return Result(std::in_place_index<0>, std::move(value)); }
  static Result failure(F error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { assert(ok()); return std::get<0>(state_); }
  T&& value() && { assert(ok()); return std::get<0>(std::move(state_)); }
  const F& error() const& { assert(!ok()); return std::get<1>(state_); }
  F&& error() && { assert(!ok()); return std::get<1>(std::move(state_)); }

  bool operator==(const Result&) const = default;

 private:
  template <std::size_t I, typename V>
  Result(std::in_place_index_t<I> index, V&& v) : state_(index, std::forward<V>(v)) {}
  std::variant<T, F> state_;
};

template <typename F>
class Result<void, F> {
 public:
  static Result success() { return Result(std::in_place_index<0>); }
  static Result failure(F error) { return Result(std::in_place_index<1>, std::move(error)); }

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  const F& error() const& { assert(!ok()); return std::get<1>(state_); }

  bool operator==(const Result&) const = default;

 private:
  explicit Result(std::in_place_index_t<0> index) : state_(index) {}
  template <typename V>
  Result(std::in_place_index_t<1> index, V&& v) : state_(index, std::forward<V>(v)) {}
  std::variant<std::monostate, F> state_;
};

}  // namespace quorvel
