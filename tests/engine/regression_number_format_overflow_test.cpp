// Number formats with huge values or absurdly long placeholders, found by fuzzing:
// fraction formats cast the whole part of 1e308 to an integer, parsed a long fixed
// denominator with an exception, and searched 10^n denominators one by one; sub-second
// digits beyond the third overflowed the time units; a huge value over a fixed
// denominator overflowed the double. Each must render, and render right.
#include <gtest/gtest.h>

#include <string>

#include "automation/utf8.h"
#include "engine/numfmt/display_text.h"

namespace quillet::engine {
namespace {

std::string Shown(double value, const char* code) {
  return automation::ToUtf8(numfmt::FormatNumber(value, automation::ToUtf16(code)));
}

TEST(RegressionNumberFormatOverflow, FractionsOfHugeValues) {
  const struct {
    double value;
    const char* code;
    std::string shown;
  } cases[] = {
      // The whole part shows as Excel shows large numbers: 15 digits, then zeros.
      {1e308, "# ?/?", "1" + std::string(308, '0')},
      {123456789012345678.0, "# ?/?", "123456789012346000"},
      // Without a whole part the value becomes the numerator over 1.
      {1e20, "?/?", "100000000000000000000/1"},
      // A fixed denominator longer than a double holds is cut, not thrown on.
      {0.5, "# ?/99999999999999999999", " 500000000000000/999999999999999"},
      // A numerator past the largest double.
      {1.6e308, "?/99", "#NUM!"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(Shown(c.value, c.code), c.shown);
  }
}

// Nearest fractions with long denominators, against Python's
// Fraction(x).limit_denominator(...): found by continued fractions, not by trying all.
TEST(RegressionNumberFormatOverflow, LongDenominatorsFindTheNearestFraction) {
  EXPECT_EQ(Shown(3.141592653589793, "# ?/??????"), "3 140914/995207");
  EXPECT_EQ(Shown(3.141592653589793, "# ?/???????"), "3 244252/1725033");
  EXPECT_EQ(Shown(1.0 / 3, "?/???????"), "1/3      ");
  // Far more digits than a number holds: the simplest fraction equal to it in 15 digits.
  EXPECT_EQ(Shown(0.1, "?/?????????????????????"), "1/10" + std::string(19, ' '));
  // Short denominators keep the search one by one.
  EXPECT_EQ(Shown(3.141592653589793, "# ?/???"), "3 16/113");
}

TEST(RegressionNumberFormatOverflow, SubSecondDigitsBeyondThousandths) {
  // 12:00:00.25 with twenty-odd sub-second zeros shows thousandths, as Excel does.
  EXPECT_EQ(Shown(0.5 + 0.25 / 86400, "hh:mm:ss.000000000000000000000"), "12:00:00.250");
}

}  // namespace
}  // namespace quillet::engine
