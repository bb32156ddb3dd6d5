#include "platform/shared/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace quillet::platform {

namespace {

constexpr int kDigits = 15;

// The first 15 significant digits of a magnitude, before or after rounding, and the
// decimal exponent of the first.
struct Digits {
  char digit[kDigits];
  int exponent = 0;
};

// Reads std::to_chars's scientific form "d[.ddd]e[+-]X" (no sign): up to capacity
// digits into digits, and the exponent. The count of digits, or 0 when the form is
// not the expected one.
int SplitScientific(const char* text, const char* end, char* digits, int capacity, int& exponent) {
  int count = 0;
  const char* p = text;
  for (; p < end && *p != 'e'; ++p) {
    if (*p == '.') continue;
    if (count == capacity) return 0;
    digits[count++] = *p;
  }
  if (p == end) return 0;
  const char* e = p + 1;
  if (e < end && *e == '+') ++e;
  if (std::from_chars(e, end, exponent).ec != std::errc()) return 0;
  return count;
}

// How the digits after the 15th round: Down, Up, or Undecided when they are a 5 and
// zeros only as far as they were written.
enum class Rounding { Down, Up, Undecided };

Rounding RoundingOf(const char* rest, int count) {
  if (count <= 0 || rest[0] < '5') return Rounding::Down;
  if (rest[0] > '5') return Rounding::Up;
  for (int i = 1; i < count; ++i)
    if (rest[i] != '0') return Rounding::Up;
  return Rounding::Undecided;
}

// The digits from the shortest text that reads back as the value, where that text
// decides the rounding. With at most 15 digits it is the rounded value itself (a
// double's spacing is below half a step of the 15th digit). With more, the value lies
// on the same side of the half step as the shortest text: a half step between them
// would be a text of 16 digits closer to the value, which the shortest text search
// prefers. Only a shortest text whose digits beyond 15 are exactly 5 leaves the side
// open: Undecided then, and for subnormal values, whose spacing is wider.
Rounding ShortestDigits(double magnitude, Digits& out) {
  if (magnitude < std::numeric_limits<double>::min()) return Rounding::Undecided;
  char text[40];
  const std::to_chars_result r =
      std::to_chars(text, text + sizeof text, magnitude, std::chars_format::scientific);
  if (r.ec != std::errc()) return Rounding::Undecided;
  char digits[24];
  const int count = SplitScientific(text, r.ptr, digits, 24, out.exponent);
  if (count == 0) return Rounding::Undecided;
  std::fill(std::copy(digits, digits + std::min(count, kDigits), out.digit), out.digit + kDigits,
            '0');
  return RoundingOf(digits + kDigits, count - kDigits);
}

// The digits from the correctly rounded text of precision significant digits: the
// rounding is decided unless those digits beyond the 15th are a 5 and zeros (then the
// value lies within half a step of the last digit written of an exact half).
Rounding PreciseDigits(double magnitude, int precision, Digits& out) {
  char text[800];
  const std::to_chars_result r = std::to_chars(text, text + sizeof text, magnitude,
                                               std::chars_format::scientific, precision - 1);
  if (r.ec != std::errc()) return Rounding::Undecided;
  char digits[800];
  const int count = SplitScientific(text, r.ptr, digits, 800, out.exponent);
  if (count < kDigits) return Rounding::Undecided;
  std::copy(digits, digits + kDigits, out.digit);
  return RoundingOf(digits + kDigits, count - kDigits);
}

// Rounds the digits up by one step of the 15th.
void RoundUp(Digits& d) {
  int i = kDigits - 1;
  while (i >= 0 && d.digit[i] == '9') d.digit[i--] = '0';
  if (i >= 0) {
    ++d.digit[i];
  } else {
    d.digit[0] = '1';  // 999... became 1000...
    ++d.exponent;
  }
}

// The rounded digits laid out as %.15G lays them out.
std::string Layout(bool negative, const Digits& d) {
  int significant = kDigits;
  while (significant > 1 && d.digit[significant - 1] == '0') --significant;
  const char* digits = d.digit;
  const int exponent = d.exponent;

  // At most a sign, 15 digits, a point and 4 leading zeros, or an exponent of 5.
  char text[40];
  char* o = text;
  if (negative) *o++ = '-';
  if (exponent < -4 || exponent >= kDigits) {
    *o++ = digits[0];
    if (significant > 1) {
      *o++ = '.';
      o = std::copy(digits + 1, digits + significant, o);
    }
    *o++ = 'E';
    *o++ = exponent < 0 ? '-' : '+';
    const int e = std::abs(exponent);
    if (e >= 100) *o++ = static_cast<char>('0' + e / 100);
    *o++ = static_cast<char>('0' + e / 10 % 10);
    *o++ = static_cast<char>('0' + e % 10);
  } else if (exponent >= 0) {
    const int integerDigits = exponent + 1;
    if (significant <= integerDigits) {
      o = std::copy(digits, digits + significant, o);
      o = std::fill_n(o, integerDigits - significant, '0');
    } else {
      o = std::copy(digits, digits + integerDigits, o);
      *o++ = '.';
      o = std::copy(digits + integerDigits, digits + significant, o);
    }
  } else {
    *o++ = '0';
    *o++ = '.';
    o = std::fill_n(o, -exponent - 1, '0');
    o = std::copy(digits, digits + significant, o);
  }
  return std::string(text, o);
}

// The digits of a magnitude below 1E+15 that is a decimal of one to three places (an
// amount of money, a measure), worked out in integers: true, with d filled, where the
// double nearest to m / 10^k, for the smallest k and some m below 10^15, is magnitude.
// Those digits are then the rounding to 15 digits as well (a double's spacing is below
// half a step of the 15th digit), with nothing of the rule for ties.
bool ShortDecimalDigits(double magnitude, Digits& d) {
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int biased = static_cast<int>(bits >> 52);
  const uint64_t implicit = uint64_t{1} << 52;
  const uint64_t f = (bits & (implicit - 1)) | implicit;
  const int s = 1075 - biased;  // magnitude = f / 2^s
  // Whole numbers, values too small for three places, subnormals and the lowest value
  // of a binade (whose lower neighbour is nearer) take the general way.
  if (biased == 0 || s <= 0 || s >= 64 || f == implicit) return false;
  const uint64_t one = uint64_t{1} << s;
  uint64_t scale = 1;
  for (int k = 1; k <= 3; ++k) {
    scale *= 10;
    const uint64_t n = f * scale;  // magnitude * 10^k * 2^s, below 2^63
    const uint64_t below = n & (one - 1);
    const bool up = below >= one / 2;
    const uint64_t m = (n >> s) + (up ? 1 : 0);  // magnitude * 10^k rounded
    // m / 10^k rounds to magnitude when it lies less than half a step of the double
    // away: |m * 2^s - n| < 10^k / 2.
    const uint64_t distance = up ? one - below : below;
    if (m >= 1000000000000000ull) return false;
    if (m == 0 || 2 * distance >= scale) continue;
    char digits[16];
    int count = 0;
    for (uint64_t rest = m; rest != 0; rest /= 10) digits[count++] = static_cast<char>('0' + rest % 10);
    for (int i = 0; i < kDigits; ++i) d.digit[i] = i < count ? digits[count - 1 - i] : '0';
    d.exponent = count - 1 - k;
    return true;
  }
  return false;
}

// The digits of a finite, non-zero magnitude: from the shortest text, else from a text
// of 40 digits; Undecided only for an exact half at the 16th digit or a value closer
// to one than the 40th digit shows.
Rounding DecidedDigits(double magnitude, Digits& d) {
  Rounding rounding = ShortestDigits(magnitude, d);
  if (rounding == Rounding::Undecided) rounding = PreciseDigits(magnitude, 40, d);
  return rounding;
}

}  // namespace

bool RealTextUnlessTie(double value, std::string& text) {
  if (!std::isfinite(value)) return false;
  if (value == 0) {
    text = "0";
    return true;
  }
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  if (magnitude < 1e15 && magnitude == std::trunc(magnitude)) {
    // A whole number of at most 15 digits is its own rounding.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    for (auto n = static_cast<unsigned long long>(magnitude); n != 0; n /= 10)
      *--p = static_cast<char>('0' + n % 10);
    if (negative) *--p = '-';
    text.assign(p, end);
    return true;
  }
  Digits d;
  if (magnitude < 1e15 && ShortDecimalDigits(magnitude, d)) {
    text = Layout(negative, d);
    return true;
  }
  const Rounding rounding = DecidedDigits(magnitude, d);
  if (rounding == Rounding::Undecided) return false;
  if (rounding == Rounding::Up) RoundUp(d);
  text = Layout(negative, d);
  return true;
}

std::string RealText(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-NAN(IND)" : "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  std::string text;
  if (RealTextUnlessTie(value, text)) return text;
  // Only the exact decimal expansion (a double needs at most 767 significant digits)
  // tells an exact half from a value just above or below it; an exact half rounds away
  // from zero.
  Digits d;
  if (PreciseDigits(std::fabs(value), 780, d) != Rounding::Down) RoundUp(d);
  return Layout(value < 0, d);
}

std::string CurrencyText(int64_t scaledBy10000) {
  const bool negative = scaledBy10000 < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(scaledBy10000) : static_cast<uint64_t>(scaledBy10000);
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

}  // namespace quillet::platform
