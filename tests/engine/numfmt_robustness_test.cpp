// Format codes come from untrusted files: any code renders any value in bounded time and
// space, without throwing.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "engine/numfmt/display_text.h"

namespace quillet::engine {
namespace {

// Fixed awkward codes and 3000 generated ones go through ExpectBounded, which formats each of
// these values and checks that nothing throws and that the text stays short. The values include
// both zeros, the largest and smallest normal doubles, infinity and NaN.
const double kValues[] = {0, -0.0, 1, -1, 0.5, 1234.5678, -98765.4321, 1e-300, 1e300,
                          -1e300, 45366.3959, 2958465.99999, 1e15, 123456789012345678.0,
                          std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                          std::numeric_limits<double>::infinity(),
                          std::numeric_limits<double>::quiet_NaN()};

// The fixed part of the limit leaves room for huge numbers under short codes: the largest double
// has 309 integer digits, and the code 0 is allowed up to 763 characters.
void ExpectBounded(const std::u16string& code) {
  for (double v : kValues) {
    std::u16string text;
    ASSERT_NO_THROW(text = numfmt::FormatNumber(v, code));
    // A code can repeat its own characters and digits, never more than that by far.
    EXPECT_LT(text.size(), 64 * code.size() + 700) << v;
  }
  EXPECT_NO_THROW(numfmt::IsDateFormat(code));
  EXPECT_NO_THROW(numfmt::IsCurrencyFormat(code));
}

TEST(NumfmtRobustness, HostileCodes) {
  // Among these are 500 commas that each divide by 1000, 300 percent signs that each multiply by
  // 100, and a condition whose 1e999 is beyond a double.
  const std::u16string codes[] = {
      u"?/" + std::u16string(40, u'?'),
      u"# ?/" + std::u16string(30, u'9'),
      u"0" + std::u16string(500, u','),
      std::u16string(300, u'%') + u"0",
      u"[" + std::u16string(200, u'h') + u"]:mm",
      u"ss." + std::u16string(40, u'0'),
      u"0E+0", u"0.0E-" + std::u16string(50, u'0'), u"E+", u"#E+#",
      u"[<", u"[<=abc]0", u"[>1e999]0;0", u"\"unterminated", u"[Red", u"\\", u"_", u"*",
      u";;;;;;;;", u"0;-0;0;@;extra", u"@;@", u"General;General;General;General",
      std::u16string(2000, u'0') + u"." + std::u16string(2000, u'#'),
      u"yyyy" + std::u16string(100, u'm') + u"dddd", u"[$\u20AC-" + std::u16string(50, u'9'),
      u"AM/PM", u"a/p", u"\u4E0A\u5348/\u4E0B\u5348", u"[mm]:ss.000", u"0/0", u"/", u"?/?/?",
  };
  for (const auto& code : codes) ExpectBounded(code);
}

TEST(NumfmtRobustness, RandomCodes) {
  const std::u16string alphabet = u"0#?.,%E+-e/@;\"\\_*[]<>=$yYmMdDhHsSAPap: GeneralRed123";
  // The fixed seed and plain remainders give the same codes on every platform, so a failure can be
  // repeated; standard distributions may differ between libraries.
  std::mt19937 random(20261222);
  for (int i = 0; i < 3000; ++i) {
    std::u16string code;
    int length = 1 + static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) code += alphabet[random() % alphabet.size()];
    ExpectBounded(code);
  }
}

}  // namespace
}  // namespace quillet::engine
