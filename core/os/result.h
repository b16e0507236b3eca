// Errors are values: an operation answers its value or an Error carrying a
// display text, and the caller decides. No exception crosses a module
// boundary.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace tovrelunka {

struct Error {
  std::string text;  // shown to a person or written to a log as it stands
  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// Result of an operation that has no value of its own.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string text) {
  return std::unexpected<Error>(Error{std::move(text)});
}

}  // namespace tovrelunka
