#include "engine/numfmt/general_format.h"

#include <cmath>

#include "engine/numfmt/decimal_digits.h"

namespace quillet::engine::numfmt {

namespace {
constexpr int kWidth = 11;
constexpr int kScientificDigits = 6;

std::string Scientific(const DecimalDigits& number) {
  DecimalDigits d = RoundSignificant(number, kScientificDigits);
  int exponent = d.exponent - 1;
  std::string text(1, d.digits[0]);
  if (d.digits.size() > 1) text += "." + d.digits.substr(1);
  std::string e = std::to_string(std::abs(exponent));
  if (e.size() < 2) e = "0" + e;
  return text + (exponent < 0 ? "E-" : "E+") + e;
}

int SignificantDigits(const std::string& integerPart, const std::string& fractionPart) {
  std::string all = integerPart + fractionPart;
  size_t first = all.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  size_t last = all.find_last_not_of('0');
  return static_cast<int>(last - first + 1);
}
}  // namespace

std::u16string FormatGeneral(double value) {
  if (std::isnan(value)) return u"#NUM!";
  if (std::isinf(value)) return u"#NUM!";
  std::string sign = value < 0 ? "-" : "";
  DecimalDigits d = ToDecimal15(std::fabs(value));
  if (d.digits.empty()) return u"0";
  std::string text;
  if (d.exponent <= kWidth) {
    // Fixed notation: as many decimals as fit beside the integer digits and the point.
    int integerDigits = d.exponent > 0 ? d.exponent : 1;
    int decimals = std::max(0, kWidth - integerDigits - 1);
    std::string integerPart, fractionPart;
    RoundFixed(d, decimals, integerPart, fractionPart);
    size_t end = fractionPart.find_last_not_of('0');
    fractionPart.erase(end == std::string::npos ? 0 : end + 1);
    bool fits = static_cast<int>(integerPart.size()) <= kWidth;
    // Scientific wins when it shows more of the number (tiny values).
    int fixedDigits = SignificantDigits(integerPart, fractionPart);
    int wanted = std::min<int>(kScientificDigits, static_cast<int>(d.digits.size()));
    if (fits && fixedDigits >= wanted) {
      text = integerPart.empty() ? "0" : integerPart;
      if (!fractionPart.empty()) text += "." + fractionPart;
    }
  }
  if (text.empty()) text = Scientific(d);
  text = sign + text;
  return std::u16string(text.begin(), text.end());
}

}  // namespace quillet::engine::numfmt
