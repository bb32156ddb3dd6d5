// A double as the 15-significant-digit decimal number Excel works with, and rounding
// of that decimal form half away from zero.
#pragma once

#include <string>

namespace quillet::engine::numfmt {

// value = 0.digits x 10^exponent; digits has no leading or trailing zeros and is empty
// for zero. Only for finite values >= 0.
struct DecimalDigits {
  std::string digits;
  int exponent = 0;
};

DecimalDigits ToDecimal15(double value);

// Rounds to `decimals` places after the point (half away from zero); integerPart has no
// leading zeros ("" for zero), fractionPart exactly `decimals` digits.
void RoundFixed(const DecimalDigits& number, int decimals, std::string& integerPart,
                std::string& fractionPart);

// Rounds to `significant` digits (half away from zero); the result may gain one
// exponent step when it carries (9.99 -> 10.0).
DecimalDigits RoundSignificant(const DecimalDigits& number, int significant);

}  // namespace quillet::engine::numfmt
