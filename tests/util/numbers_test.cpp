// Integers from outside text: the whole text, within the range, or nothing.
#include "util/numbers.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using korvald_util::ParseInteger;

TEST(ParseInteger, TakesTheWholeTextWithinTheRangeOnly) {
  struct Case {
    std::string text;
    long long low, high;
    std::optional<long long> value;
  };
  constexpr long long kMin = std::numeric_limits<long long>::min();
  constexpr long long kMax = std::numeric_limits<long long>::max();
  const std::vector<Case> cases = {
      {"42", 0, 100, 42},
      {"007", 0, 100, 7},
      {"0", 0, 0, 0},
      {"100", 0, 100, 100},
      {"101", 0, 100, std::nullopt},
      {"0", 1, 100, std::nullopt},
      {"-1", 0, 100, std::nullopt},  // no sign where no negative fits
      {"-1", -5, 5, -1},
      {"-0", -5, 5, 0},
      {"-6", -5, 5, std::nullopt},
      {"+1", -5, 5, std::nullopt},
      {"-", -5, 5, std::nullopt},
      {"--1", -5, 5, std::nullopt},
      {"", 0, 100, std::nullopt},
      {" 42", 0, 100, std::nullopt},
      {"42 ", 0, 100, std::nullopt},
      {"4 2", 0, 100, std::nullopt},
      {"42x", 0, 100, std::nullopt},
      {"0x10", 0, 100, std::nullopt},
      {"1e2", 0, 1000, std::nullopt},
      {"4.0", 0, 100, std::nullopt},
      {"9223372036854775807", 0, kMax, kMax},
      {"9223372036854775808", 0, kMax, std::nullopt},  // no wrap-around
      {"-9223372036854775808", kMin, kMax, kMin},
      {"-9223372036854775809", kMin, kMax, std::nullopt},
      {"99999999999999999999999", 0, kMax, std::nullopt},
  };
  for (const Case& expected : cases)
    EXPECT_EQ(ParseInteger<long long>(expected.text, expected.low, expected.high), expected.value)
        << '"' << expected.text << "\" in " << expected.low << ".." << expected.high;
}

TEST(ParseInteger, OverflowIsThatOfTheTypeAskedFor) {
  EXPECT_EQ(ParseInteger<int>("2147483647", 0, std::numeric_limits<int>::max()), 2147483647);
  EXPECT_EQ(ParseInteger<int>("2147483648", 0, std::numeric_limits<int>::max()), std::nullopt);
  EXPECT_EQ(ParseInteger<std::uint16_t>("65536", 0, 65535), std::nullopt);
  EXPECT_EQ(ParseInteger<std::uint64_t>("18446744073709551615", 0, UINT64_MAX), UINT64_MAX);
  EXPECT_EQ(ParseInteger<std::uint64_t>("-1", 0, UINT64_MAX), std::nullopt);
}

}  // namespace
