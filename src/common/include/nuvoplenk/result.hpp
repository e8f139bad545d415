#pragma once
// A small stand-in for std::expected (not in g++ 12): a value or an error.
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace nuvoplenk {

class Error;

template <class E>
struct Unexpected {
  E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

// G&& makes a T.
template <class G, class T>
concept Makes = std::is_constructible_v<T, G&&>;

// U&& makes a T and is no Self (whose own copy and move come first).
template <class U, class T, class Self>
concept ValueFor = Makes<U, T> && !std::is_same_v<std::remove_cvref_t<U>, Self>;

// Result<T> carries the general error (error.hpp); Result<T, E> any other.
template <class T, class E = Error>
class [[nodiscard]] Result {
 public:
  using value_type = T;
  using error_type = E;

  template <ValueFor<T, Result> U = T>
  // NOLINTNEXTLINE(bugprone-forwarding-reference-overload): ValueFor rules out a Result.
  Result(U&& value) : data_(std::in_place_index<0>, std::forward<U>(value)) {}

  template <Makes<E> G>
  Result(Unexpected<G> u) : data_(std::in_place_index<1>, std::move(u.error)) {}

  bool has_value() const noexcept { return data_.index() == 0; }
  explicit operator bool() const noexcept { return has_value(); }

  T& value() & {
    assert(has_value());
    return std::get<0>(data_);
  }
  const T& value() const& {
    assert(has_value());
    return std::get<0>(data_);
  }
  T&& value() && {
    assert(has_value());
    return std::get<0>(std::move(data_));
  }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & {
    assert(!has_value());
    return std::get<1>(data_);
  }
  const E& error() const& {
    assert(!has_value());
    return std::get<1>(data_);
  }
  E&& error() && {
    assert(!has_value());
    return std::get<1>(std::move(data_));
  }

 private:
  std::variant<T, E> data_;
};

template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  Result() = default;
  template <Makes<E> G>
  Result(Unexpected<G> u) : error_(std::in_place, std::move(u.error)), failed_(true) {}

  bool has_value() const noexcept { return !failed_; }
  explicit operator bool() const noexcept { return has_value(); }
  void value() const { assert(has_value()); }

  E& error() & {
    assert(failed_);
    return *error_;
  }
  const E& error() const& {
    assert(failed_);
    return *error_;
  }
  E&& error() && {
    assert(failed_);
    return std::move(*error_);
  }

 private:
  std::optional<E> error_;
  bool failed_ = false;
};

}  // namespace nuvoplenk
