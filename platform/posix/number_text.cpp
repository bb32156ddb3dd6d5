#include "platform/posix/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quillet::platform::posix {

namespace {

constexpr int kDigits = 15;

// Splits printf's %.Ne form "[-]d.ddd...e[+-]X" into its digits and exponent.
void SplitScientific(const char* text, std::string& digits, int& exponent) {
  digits.clear();
  const char* p = text;
  if (*p == '-') ++p;
  for (; *p && *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  exponent = *p == 'e' ? std::atoi(p + 1) : 0;
}

// Whether the digits beyond the first 15 round the magnitude up: above one half, or
// exactly one half (a binary tie, rounded away from zero).
bool RoundsUp(double magnitude, const std::string& digits) {
  const std::string rest = digits.substr(kDigits);
  if (rest[0] < '5') return false;
  if (rest.find_first_not_of('0', 1) != std::string::npos) return true;
  // The shown digits are 5 then zeros: only the exact decimal expansion (glibc prints
  // it exactly; a double needs at most 767 significant digits) tells a tie from a value
  // just below or above it.
  static thread_local char exact[1024];
  std::snprintf(exact, sizeof exact, "%.780e", magnitude);
  std::string all;
  int exponent = 0;
  SplitScientific(exact, all, exponent);
  return all[kDigits] >= '5';
}

}  // namespace

std::string RealText(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-NAN(IND)" : "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);

  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.24e", magnitude);
  std::string digits;
  int exponent = 0;
  SplitScientific(buffer, digits, exponent);
  const bool up = RoundsUp(magnitude, digits);
  digits.resize(kDigits);
  if (up) {
    int i = kDigits - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits.insert(digits.begin(), '1');
      digits.pop_back();
      ++exponent;
    }
  }
  size_t significant = digits.find_last_not_of('0') + 1;
  digits.resize(significant);

  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent >= kDigits) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1, std::string::npos);
    }
    char exponentText[16];
    std::snprintf(exponentText, sizeof exponentText, "E%c%02d", exponent < 0 ? '-' : '+',
                  std::abs(exponent));
    out += exponentText;
  } else if (exponent >= 0) {
    const size_t integerDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= integerDigits) {
      out += digits;
      out.append(integerDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, integerDigits);
      out += '.';
      out.append(digits, integerDigits, std::string::npos);
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

std::string CurrencyText(int64_t scaledBy10000) {
  const bool negative = scaledBy10000 < 0;
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(scaledBy10000)
                                      : static_cast<uint64_t>(scaledBy10000);
  std::string out = negative ? "-" : "";
  out += std::to_string(magnitude / 10000);
  unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction != 0) {
    char text[8];
    std::snprintf(text, sizeof text, ".%04u", fraction);
    std::string decimals = text;
    decimals.erase(decimals.find_last_not_of('0') + 1);
    out += decimals;
  }
  return out;
}

}  // namespace quillet::platform::posix
