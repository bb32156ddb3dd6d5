// The texts of doubles against glibc's printf: identical except at exact binary ties,
// which Windows rounds away from zero and glibc to even.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/shared/number_text.h"

namespace {

using quillet::platform::RealText;

std::string Printf(const char* format, double value) {
  char buffer[1024];
  std::snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

// Whether the exact decimal value of x has, after its 15th significant digit, exactly one
// half (a 5 and nothing else).
std::string Digits(const std::string& scientific) {
  std::string digits;
  for (char c : scientific) {
    if (c == 'e') break;
    if (c != '.') digits += c;
  }
  return digits;
}

bool IsTieAt15Digits(double x) {
  // A tie shows as 5 and zeros in any longer rendering; only then is the exact one
  // (up to 767 significant digits) needed.
  for (const char* format : {"%.40e", "%.780e"}) {
    const std::string digits = Digits(Printf(format, std::fabs(x)));
    if (digits.size() < 17 || digits[15] != '5' ||
        digits.find_first_not_of('0', 16) != std::string::npos)
      return false;
  }
  return true;
}

TEST(RealText, MatchesPrintfOutsideTiesAndRoundsTiesAwayFromZero) {
  std::mt19937_64 random(20240315);
  std::uniform_int_distribution<int> exponent(-30, 30);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  int ties = 0, undecided = 0;
  for (int i = 0; i < 100000; ++i) {
    double x;
    if (i % 4 == 0) {
      x = mantissa(random) * std::pow(10.0, exponent(random));
    } else if (i % 4 == 1) {
      // The double nearest to a 16-digit text ending in 5: the rounding of its 15th
      // digit depends on which side of the text the double lies.
      const std::string text = Printf("%.14e", mantissa(random)).substr(0, 16) + "5e" +
                               std::to_string(exponent(random));
      x = std::strtod(text.c_str(), nullptr);
    } else {
      // Values with few fraction bits: many of them are exact ties.
      x = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 40));
    }
    if (i % 3 == 0) x = -x;
    const std::string glibc = Printf("%.15G", x);
    const std::string ours = RealText(x);
    std::string unlessTie;
    if (quillet::platform::RealTextUnlessTie(x, unlessTie)) {
      EXPECT_EQ(unlessTie, ours) << Printf("%.25g", x);
    } else {
      ++undecided;
    }
    if (IsTieAt15Digits(x)) {
      ++ties;
      // Away from zero: the magnitude is the larger of the two neighbours.
      const double magnitude = std::fabs(std::strtod(ours.c_str(), nullptr));
      EXPECT_GT(magnitude, std::fabs(x)) << Printf("%.25g", x) << " -> " << ours;
    } else if (x == 0) {
      EXPECT_EQ(ours, "0");
    } else {
      EXPECT_EQ(ours, glibc) << Printf("%.25g", x);
    }
  }
  EXPECT_GT(ties, 0);
  // Only the exact ties are left to the exact expansion.
  EXPECT_EQ(undecided, ties);
}

// Decimals of one to three places, as amounts and measures are, and their neighbours
// (which are no such decimals), of every size up to 15 digits.
TEST(RealText, ShortDecimalsMatchPrintf) {
  std::mt19937_64 random(20261225);
  for (int i = 0; i < 200000; ++i) {
    const int places = 1 + i % 3;
    const int digits = 1 + static_cast<int>(random() % 15);
    uint64_t limit = 1;
    for (int d = 0; d < digits; ++d) limit *= 10;
    const uint64_t m = random() % limit;
    double x = static_cast<double>(m) / std::pow(10.0, places);
    if (i % 7 == 0) x = std::nextafter(x, i % 2 ? 1e300 : 0.0);
    if (i % 5 == 0) x = -x;
    std::string ours;
    ASSERT_TRUE(quillet::platform::RealTextUnlessTie(x, ours) || IsTieAt15Digits(x))
        << Printf("%.25g", x);
    if (!IsTieAt15Digits(x)) {
      EXPECT_EQ(ours, x == 0 ? "0" : Printf("%.15G", x)) << Printf("%.25g", x);
    }
  }
  // At the edges: powers of two, values about 1E-4 and 1E+15, nines that round up.
  for (double x : {0.5, 0.25, 0.125, 0.0625, 1.0 / 1024, 0.001, 0.0009, 0.0001, 0.00015, 5e-5,
                   1024.5, 4503599627370495.5, 999999999999999.9, 99999999999999.99, 9.999999999999999,
                   0.99999999999999994, 1e-4 + 1e-20, 123456.7890123456789})
    EXPECT_EQ(RealText(x), Printf("%.15G", x)) << Printf("%.25g", x);
}

// The whole-number test read from the bits agrees with trunc and the conversion, at the
// edges of each binary exponent, about 1 and 1E+15, and for subnormals.
TEST(RealText, WholeNumbersReadFromTheirBits) {
  std::vector<double> values = {0.0, 0.5, 1.0, 1.5, 2.0, 3.0, 1e-320, 5e-324, 0.1, 0.9999999999999999,
                                1e15, 1e15 - 1, 1e15 - 0.5, std::nextafter(1e15, 0.0), 999999999999999.9,
                                123456789012345.0, 4503599627370495.5, 4503599627370496.0, 1e300,
                                std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  for (int e = 0; e < 52; ++e) {
    const double p = std::ldexp(1.0, e);
    for (double x : {p, std::nextafter(p, 0.0), std::nextafter(p, 1e300), p + 0.5, p * 3})
      values.push_back(x);
  }
  std::mt19937_64 random(15);
  for (int i = 0; i < 100000; ++i) {
    const double x = static_cast<double>(random() % 2000000000000000ull) / (1 << (i % 8));
    values.push_back(x);
  }
  for (double x : values) {
    const bool expected = x < 1e15 && x == std::trunc(x);
    uint64_t whole = 7;
    ASSERT_EQ(quillet::platform::WholeBelow1e15(x, whole), expected) << Printf("%.25g", x);
    if (expected) {
      EXPECT_EQ(whole, static_cast<uint64_t>(x)) << Printf("%.25g", x);
    }
  }
}

}  // namespace
