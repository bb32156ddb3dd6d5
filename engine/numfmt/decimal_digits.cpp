#include "engine/numfmt/decimal_digits.h"

#include <cstdio>
#include <cstdlib>

namespace quillet::engine::numfmt {

namespace {
void TrimZeros(DecimalDigits& d) {
  size_t end = d.digits.find_last_not_of('0');
  d.digits.erase(end == std::string::npos ? 0 : end + 1);
  if (d.digits.empty()) d.exponent = 0;
}

// Keeps the first `keep` digits, rounding on the next one.
void RoundAt(DecimalDigits& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  bool up = d.digits[keep] >= '5';
  d.digits.erase(keep);
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[i] == '9') d.digits[i--] = '0';
    if (i >= 0) {
      ++d.digits[i];
    } else {
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  TrimZeros(d);
}
}  // namespace

DecimalDigits ToDecimal15(double value) {
  DecimalDigits d;
  if (!(value > 0)) return d;
  char buffer[40];
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  // "d.ddddddddddddddde+XX"
  d.digits += buffer[0];
  const char* p = buffer + 2;
  while (*p && *p != 'e') d.digits += *p++;
  int e = *p ? std::atoi(p + 1) : 0;
  d.exponent = e + 1;
  TrimZeros(d);
  return d;
}

void RoundFixed(const DecimalDigits& number, int decimals, std::string& integerPart,
                std::string& fractionPart) {
  DecimalDigits d = number;
  if (!d.digits.empty()) {
    int keep = d.exponent + decimals;
    if (keep == 0) {
      // Only the rounding digit is left: 0.5 rounds up to one unit of the last place.
      bool up = d.digits[0] >= '5';
      d.digits = up ? "1" : "";
      d.exponent = up ? d.exponent + 1 : 0;
    } else {
      RoundAt(d, keep);
    }
  }
  integerPart.clear();
  fractionPart.assign(decimals, '0');
  if (d.digits.empty()) return;
  const int n = static_cast<int>(d.digits.size());
  for (int i = 0; i < d.exponent; ++i) integerPart += i < n ? d.digits[i] : '0';
  for (int j = 0; j < decimals; ++j) {
    int i = d.exponent + j;  // digit index of 10^-(j+1)
    if (i >= 0 && i < n) fractionPart[j] = d.digits[i];
  }
}

DecimalDigits RoundSignificant(const DecimalDigits& number, int significant) {
  DecimalDigits d = number;
  RoundAt(d, significant);
  return d;
}

}  // namespace quillet::engine::numfmt
