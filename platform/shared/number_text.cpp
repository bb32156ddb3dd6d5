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

// The rounded digits laid out as %.15G lays them out, into out (reusing its storage).
void Layout(bool negative, const Digits& d, std::string& out) {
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
  out.assign(text, o);
}

// A product of two 64-bit numbers in 128 bits, from 32-bit halves (the module is also
// built for 32-bit processors).
struct Wide {
  uint64_t high, low;
};

Wide Multiply(uint64_t a, uint64_t b) {
  auto product = [](uint64_t x, uint64_t y) {
    return static_cast<uint64_t>(static_cast<uint32_t>(x)) * static_cast<uint32_t>(y);
  };
  const uint64_t low = product(a, b), middle1 = product(a >> 32, b), middle2 = product(a, b >> 32);
  const uint64_t carry = (low >> 32) + static_cast<uint32_t>(middle1) + static_cast<uint32_t>(middle2);
  return {product(a >> 32, b >> 32) + (middle1 >> 32) + (middle2 >> 32) + (carry >> 32),
          (carry << 32) | static_cast<uint32_t>(low)};
}

// n >> shift, for 0 < shift < 128 and a result below 2^64.
uint64_t ShiftedDown(const Wide& n, int shift) {
  if (shift >= 64) return n.high >> (shift - 64);
  return (n.high << (64 - shift)) | (n.low >> shift);
}

// Whether bit `at` of n is set, and whether any bit below it is.
bool BitSet(const Wide& n, int at) {
  return at >= 64 ? (n.high >> (at - 64)) & 1 : (n.low >> at) & 1;
}
bool AnyBitBelow(const Wide& n, int at) {
  if (at >= 64) return n.low != 0 || (n.high & ((uint64_t{1} << (at - 64)) - 1)) != 0;
  return at > 0 && (n.low & ((uint64_t{1} << at) - 1)) != 0;
}

// Writes the decimal digits of n (below 10^16), at least width of them, to end at end;
// where they begin. At most one division of 64 bits (a call on 32-bit processors); the
// rest in 32 bits.
char* DecimalDigits(uint64_t n, char* end, int width = 1) {
  char* p = end;
  uint32_t rest = static_cast<uint32_t>(n);
  if (n > 0xFFFFFFFFu) {
    const uint64_t high = n / 100000000;
    uint32_t low = static_cast<uint32_t>(n - high * 100000000);
    for (int i = 0; i < 8; ++i, low /= 10) *--p = static_cast<char>('0' + low % 10);
    rest = static_cast<uint32_t>(high);
  }
  do {
    *--p = static_cast<char>('0' + rest % 10);
    rest /= 10;
  } while (rest != 0 || end - p < width);
  return p;
}

constexpr uint64_t kPowersOfTen[20] = {1ull,
                                       10ull,
                                       100ull,
                                       1000ull,
                                       10000ull,
                                       100000ull,
                                       1000000ull,
                                       10000000ull,
                                       100000000ull,
                                       1000000000ull,
                                       10000000000ull,
                                       100000000000ull,
                                       1000000000000ull,
                                       10000000000000ull,
                                       100000000000000ull,
                                       1000000000000000ull,
                                       10000000000000000ull,
                                       100000000000000000ull,
                                       1000000000000000000ull,
                                       10000000000000000000ull};

// The 15 digits of a magnitude between 1E-4 and 1E+15 that is no whole number, rounded
// exactly in integers: the magnitude is f / 2^s, so magnitude * 10^p is f * 10^p / 2^s
// with nothing left out, and the bits below the quotient tell the rounding. Undecided
// for an exact half.
Rounding FifteenDigits(double magnitude, Digits& d) {
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  const int s = 1075 - static_cast<int>(bits >> 52);
  const uint64_t f = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  // floor(log10(magnitude)) is this or one more: log2 lies in [52 - s, 53 - s).
  const int binary = 52 - s;
  const int estimate = (binary >= 0 ? binary * 1233 : -((-binary * 1233 + 4095))) / 4096;
  for (int exponent = estimate; exponent <= estimate + 1; ++exponent) {
    const int p = kDigits - 1 - exponent;  // magnitude * 10^p has 15 digits before the point
    if (p < 0 || p > 19) return Rounding::Undecided;
    const Wide n = Multiply(f, kPowersOfTen[p]);
    uint64_t q = ShiftedDown(n, s);
    if (q >= kPowersOfTen[kDigits]) continue;  // the exponent is one more
    if (q < kPowersOfTen[kDigits - 1]) return Rounding::Undecided;
    if (BitSet(n, s - 1)) {
      if (!AnyBitBelow(n, s - 1)) return Rounding::Undecided;  // an exact half
      ++q;
    }
    d.exponent = exponent;
    if (q == kPowersOfTen[kDigits]) {  // 999... rounded up to 1000...
      q /= 10;
      ++d.exponent;
    }
    DecimalDigits(q, d.digit + kDigits, kDigits);
    return Rounding::Down;
  }
  return Rounding::Undecided;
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

bool WholeBelow1e15(double magnitude, uint64_t& whole) {
  if (!(magnitude < 1e15)) return false;
  uint64_t bits;
  std::memcpy(&bits, &magnitude, sizeof bits);
  if (bits == 0) {
    whole = 0;
    return true;
  }
  // magnitude = f / 2^shift; below 1E+15 (< 2^50) the shift is at least 3.
  const int shift = 1075 - static_cast<int>(bits >> 52);
  if (shift > 52) return false;  // below 1 (or subnormal)
  const uint64_t f = (bits & ((uint64_t{1} << 52) - 1)) | (uint64_t{1} << 52);
  if (f & ((uint64_t{1} << shift) - 1)) return false;
  whole = f >> shift;
  return true;
}

bool RealTextUnlessTie(double value, std::string& text) {
  if (!std::isfinite(value)) return false;
  if (value == 0) {
    text = "0";
    return true;
  }
  const bool negative = value < 0;
  const double magnitude = std::fabs(value);
  uint64_t whole = 0;
  if (WholeBelow1e15(magnitude, whole)) {
    // A whole number of at most 15 digits is its own rounding.
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = DecimalDigits(whole, end);
    if (negative) *--p = '-';
    text.assign(p, end);
    return true;
  }
  Digits d;
  if (magnitude >= 1e-4 && magnitude < 1e15 && FifteenDigits(magnitude, d) == Rounding::Down) {
    Layout(negative, d, text);
    return true;
  }
  const Rounding rounding = DecidedDigits(magnitude, d);
  if (rounding == Rounding::Undecided) return false;
  if (rounding == Rounding::Up) RoundUp(d);
  Layout(negative, d, text);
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
  Layout(value < 0, d, text);
  return text;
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
