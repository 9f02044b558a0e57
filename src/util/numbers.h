// Numbers read from outside text: settings, the environment, files that
// korvald wrote, the output of other programs.
#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string_view>
#include <system_error>
#include <type_traits>

namespace korvald_util {

// The whole text as a decimal integer from `low` to `high`, or nothing.
// Digits only, with a leading '-' only where `low` lets a number be negative:
// no blanks, no '+', no "0x", nothing after the digits, no overflow (as
// strtol's leading blanks, signs and silent wrap-around would allow).
template <std::integral T>
std::optional<T> ParseInteger(std::string_view text, T low, T high) {
  std::string_view digits = text;
  if constexpr (std::is_signed_v<T>) {
    if (low < 0 && digits.starts_with('-')) digits.remove_prefix(1);
  }
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  T value{};
  const char* const last = text.data() + text.size();
  const auto [end, error] = std::from_chars(text.data(), last, value);
  if (error != std::errc() || end != last || value < low || value > high) return std::nullopt;
  return value;
}

}  // namespace korvald_util
