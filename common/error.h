// Errors are values until main. A function that can fail gives back why it
// failed as an Error; it prints nothing. Only a program's main (or the
// library function that stands for it, such as morvik_main) turns an Error
// into the program's message and picks the exit status.
//
// - A function that gives nothing back returns std::optional<Error>: empty
//   on success.
// - A function that gives a value back returns Result<T>: the value, or the
//   Error that stands in its place.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace common {

// Why an operation failed, in the words the program's message will use.
struct Error {
  std::string why;
};

// A value of type T, or the Error that says why there is none.
template <typename T>
class Result {
 public:
  // NOLINTBEGIN(google-explicit-constructor): a T or an Error converts, so a
  // function returns either one plainly.
  // cppcheck-suppress noExplicitConstructor ; as above
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  // cppcheck-suppress noExplicitConstructor ; as above
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}
  // NOLINTEND(google-explicit-constructor)

  [[nodiscard]] bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value; only when ok().
  T& value() { return std::get<0>(state_); }
  const T& value() const { return std::get<0>(state_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Why there is no value; only when !ok().
  const Error& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace common
