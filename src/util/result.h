// The error convention of new code: a call that can fail returns a Result,
// which holds its value or a message of the form "call(path): reason".
// There are no exceptions and no error codes to look up afterwards.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace korvald_util {

// Why something failed, as one line; never empty.
struct Error {
  std::string message;
};

// "call(argument): reason" for a failed system call, with strerror's reason
// ("open(/srv/x.log): No space left on device"); "call: reason" without an
// argument.
Error SystemError(const char* call, const std::string& argument, int error_number);

template <class T>
struct [[nodiscard]] Result {
  std::optional<T> value;  // there on success
  std::string error;       // the message on failure

  Result(T success) : value(std::move(success)) {}
  Result(Error failure) : error(std::move(failure.message)) {}
  bool ok() const { return value.has_value(); }
};

// For calls that give nothing back but may fail.
template <>
struct [[nodiscard]] Result<void> {
  std::string error;  // empty on success

  Result() = default;
  // An empty message would read as success.
  Result(Error failure)
      : error(failure.message.empty() ? std::string("failed") : std::move(failure.message)) {}
  bool ok() const { return error.empty(); }
};

}  // namespace korvald_util
