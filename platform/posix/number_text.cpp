#include "platform/posix/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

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

// The first 15 significant digits of the exact decimal value (and its decimal exponent),
// before rounding, and whether rounding goes up, from a long printf rendering.
void ExactDigits(double magnitude, std::string& digits, int& exponent, bool& up) {
  char buffer[64];
  const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer - 1, magnitude,
                                               std::chars_format::scientific, 24);
  *r.ptr = '\0';
  SplitScientific(buffer, digits, exponent);
  up = RoundsUp(magnitude, digits);
  digits.resize(kDigits);
}

// The same from the shortest text that reads back as the value, where that text decides
// the rounding. With at most 15 digits it is the rounded value itself (a double's
// spacing is below half a step of the 15th digit). With more, the value lies on the
// same side of the half step as the shortest text: a half step between them would be a
// text of 16 digits closer to the value, which the shortest text search prefers. Only a
// shortest text whose digits beyond 15 are exactly 5 leaves the side open: false then,
// and for subnormal values, whose spacing is wider.
bool ShortestDigits(double magnitude, std::string& digits, int& exponent, bool& up) {
  if (magnitude < std::numeric_limits<double>::min()) return false;
  char buffer[40];
  const std::to_chars_result r =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  if (r.ec != std::errc()) return false;
  const char* p = buffer;
  digits.clear();
  for (; p < r.ptr && *p != 'e'; ++p)
    if (*p != '.') digits.push_back(*p);
  if (p == r.ptr) return false;
  const char* e = p + 1;
  if (*e == '+') ++e;
  if (std::from_chars(e, r.ptr, exponent).ec != std::errc()) return false;
  up = false;
  if (digits.size() > static_cast<size_t>(kDigits)) {
    if (digits.size() == kDigits + 1 && digits[kDigits] == '5') return false;
    up = digits[kDigits] >= '5';
    digits.resize(kDigits);
  } else {
    digits.append(kDigits - digits.size(), '0');
  }
  return true;
}

}  // namespace

std::string RealText(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-NAN(IND)" : "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15 && magnitude == std::trunc(magnitude)) {
    // A whole number of at most 15 digits is its own rounding.
    char text[24];
    char* end = text + sizeof text;
    char* p = end;
    for (auto n = static_cast<unsigned long long>(magnitude); n != 0; n /= 10)
      *--p = static_cast<char>('0' + n % 10);
    if (negative) *--p = '-';
    return std::string(p, end);
  }

  std::string digits;
  int exponent = 0;
  bool up = false;
  if (!ShortestDigits(magnitude, digits, exponent, up)) ExactDigits(magnitude, digits, exponent, up);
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
  const size_t significant = digits.find_last_not_of('0') + 1;

  // At most a sign, 15 digits, a point and 4 leading zeros, or an exponent of 5.
  char text[40];
  char* o = text;
  if (negative) *o++ = '-';
  if (exponent < -4 || exponent >= kDigits) {
    *o++ = digits[0];
    if (significant > 1) {
      *o++ = '.';
      o = std::copy(digits.begin() + 1, digits.begin() + significant, o);
    }
    *o++ = 'E';
    *o++ = exponent < 0 ? '-' : '+';
    const int e = std::abs(exponent);
    if (e >= 100) *o++ = static_cast<char>('0' + e / 100);
    *o++ = static_cast<char>('0' + e / 10 % 10);
    *o++ = static_cast<char>('0' + e % 10);
  } else if (exponent >= 0) {
    const size_t integerDigits = static_cast<size_t>(exponent) + 1;
    if (significant <= integerDigits) {
      o = std::copy(digits.begin(), digits.begin() + significant, o);
      o = std::fill_n(o, integerDigits - significant, '0');
    } else {
      o = std::copy(digits.begin(), digits.begin() + integerDigits, o);
      *o++ = '.';
      o = std::copy(digits.begin() + integerDigits, digits.begin() + significant, o);
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    o = std::fill_n(o, -exponent - 1, '0');
    o = std::copy(digits.begin(), digits.begin() + significant, o);
  }
  return std::string(text, o);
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
