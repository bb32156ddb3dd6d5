// Rendering of numbers and texts with a parsed format code.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

#include "automation/date_serial.h"
#include "engine/numfmt/decimal_digits.h"
#include "engine/numfmt/display_text.h"
#include "engine/numfmt/format_code.h"
#include "engine/numfmt/general_format.h"
#include "engine/numfmt/number_rendering.h"

namespace quillet::engine::numfmt {

namespace {

const char16_t* const kMonthNames[] = {u"January", u"February", u"March",     u"April",
                                       u"May",     u"June",     u"July",      u"August",
                                       u"September", u"October", u"November", u"December"};
const char16_t* const kDayNames[] = {u"Sunday",   u"Monday", u"Tuesday", u"Wednesday",
                                     u"Thursday", u"Friday", u"Saturday"};

std::u16string Widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string Padded(int64_t n, int width) {
  std::string s = std::to_string(n);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return Widen(s);
}

// The digit placeholders of the integer part receive the digits right to left; the
// leftmost takes whatever is left over. Missing digits show as '0' for 0, ' ' for ?,
// nothing for #.
class IntegerDigits {
 public:
  IntegerDigits(const std::vector<const Token*>& placeholders, const std::string& digits,
                bool grouping)
      : placeholders_(placeholders), digits_(digits), grouping_(grouping) {}

  // The text for placeholder i (0 = leftmost).
  std::u16string At(size_t i) const {
    const int count = static_cast<int>(placeholders_.size());
    const int len = static_cast<int>(digits_.size());
    std::u16string out;
    int from = count - 1 - static_cast<int>(i), to = from;  // positions from the right
    if (i == 0) from = std::max(from, len - 1);
    for (int k = from; k >= to; --k) {
      char16_t c;
      if (k < len) {
        c = static_cast<char16_t>(digits_[len - 1 - k]);
      } else {
        const Token* p = placeholders_[count - 1 - std::min(k, count - 1)];
        c = p->text[0] == u'0' ? u'0' : p->text[0] == u'?' ? u' ' : 0;
      }
      if (!c) continue;
      out += c;
      if (grouping_ && k > 0 && k % 3 == 0 && c != u' ') out += u',';
    }
    return out;
  }

 private:
  const std::vector<const Token*>& placeholders_;
  const std::string& digits_;
  bool grouping_;
};

// The fraction placeholders: trailing zeros vanish under #, become spaces under ?.
std::u16string FractionDigitAt(const Token& p, const std::string& digits, size_t j,
                               size_t lastSignificant) {
  if (j < digits.size() && (j <= lastSignificant && lastSignificant != std::string::npos))
    return std::u16string(1, digits[j]);
  if (p.text[0] == u'0') return std::u16string(1, j < digits.size() ? digits[j] : u'0');
  if (p.text[0] == u'?') return u" ";
  return u"";
}

std::u16string RenderNumber(const FormatSection& s, double v, const std::u16string& text) {
  for (int i = 0; i < s.percent; ++i) v *= 100;
  for (int i = 0; i < s.thousandsScale; ++i) v /= 1000;
  if (!std::isfinite(v)) return u"#NUM!";
  DecimalDigits d = ToDecimal15(v);

  std::string integerPart, fractionPart, exponentText;
  bool exponentNegative = false;
  if (s.scientific) {
    int exponent = 0;
    if (!d.digits.empty()) {
      // One integer digit, or exponents in steps of the integer placeholders
      // ("##0.0E+0" gives engineering notation).
      const int step = s.integerDigits > 1 ? s.integerDigits : 1;
      const int e = d.exponent - 1;
      exponent = static_cast<int>(std::floor(static_cast<double>(e) / step)) * step;
      for (int attempt = 0; attempt < 2; ++attempt) {
        DecimalDigits m = d;
        m.exponent -= exponent;
        RoundFixed(m, s.fractionDigits, integerPart, fractionPart);
        if (static_cast<int>(integerPart.size()) <= step) break;
        exponent += step;  // rounding carried into a new digit (9.99 -> 10.0)
      }
    } else {
      fractionPart.assign(s.fractionDigits, '0');
    }
    exponentNegative = exponent < 0;
    exponentText = std::to_string(std::abs(exponent));
    while (static_cast<int>(exponentText.size()) < s.exponentDigits) exponentText.insert(0, "0");
  } else {
    RoundFixed(d, s.fractionDigits, integerPart, fractionPart);
  }

  std::vector<const Token*> integerSlots;
  bool afterPoint = false, inExponent = false;
  for (const auto& t : s.tokens) {
    if (t.kind == TokenKind::DecimalPoint) afterPoint = true;
    if (t.kind == TokenKind::Exponent) inExponent = true;
    if (t.kind == TokenKind::Digit && !afterPoint && !inExponent) integerSlots.push_back(&t);
  }
  IntegerDigits integer(integerSlots, integerPart, s.grouping);
  size_t lastSignificant = fractionPart.find_last_not_of('0');

  std::u16string out;
  size_t integerIndex = 0, fractionIndex = 0, exponentIndex = 0;
  afterPoint = inExponent = false;
  for (const auto& t : s.tokens) {
    switch (t.kind) {
      case TokenKind::Literal:
        out += t.text;
        break;
      case TokenKind::TextValue:
        out += text;
        break;
      case TokenKind::DecimalPoint:
        afterPoint = true;
        out += u'.';
        break;
      case TokenKind::Exponent:
        inExponent = true;
        out += u'E';
        if (exponentNegative) out += u'-';
        else if (t.text == u"+") out += u'+';
        break;
      case TokenKind::Digit:
        if (inExponent) {
          // The first exponent placeholder takes the extra digits.
          int extra = static_cast<int>(exponentText.size()) - s.exponentDigits;
          if (exponentIndex == 0) out += Widen(exponentText.substr(0, extra + 1));
          else out += static_cast<char16_t>(exponentText[extra + exponentIndex]);
          ++exponentIndex;
        } else if (afterPoint) {
          out += FractionDigitAt(t, fractionPart, fractionIndex++, lastSignificant);
        } else {
          out += integer.At(integerIndex++);
        }
        break;
      default:
        break;
    }
  }
  return out;
}

// Numerators stay below this, well inside int64_t.
constexpr double kLargestSearchProduct = 1e18;
// Denominator bounds up to this are searched one by one.
constexpr int64_t kLinearSearchLimit = 99999;

// The digits of a whole number held in a double, of any size; as Excel shows numbers,
// at most 15 significant digits, the rest zeros.
std::string WholeDigits(double v) {
  char buffer[64];
  if (v < 1e15) {
    std::snprintf(buffer, sizeof buffer, "%.0f", v);
    return buffer;
  }
  std::snprintf(buffer, sizeof buffer, "%.14e", v);  // d.dddddddddddddde+XXX
  std::string digits(1, buffer[0]);
  digits.append(buffer + 2, 14);
  digits.resize(static_cast<size_t>(std::atoi(std::strchr(buffer, 'e') + 1)) + 1, '0');
  return digits;
}

// The fraction nearest to x (0 <= x, x * maxD < 1e18) with a denominator of at most maxD, from
// the continued fraction of x: the last convergent within the bound or the best
// semiconvergent after it, stopping at the first convergent equal to x in 15 digits.
void NearestFraction(double x, int64_t maxD, double& numerator, double& denominator) {
  long double p0 = 0, q0 = 1, p1 = 1, q1 = 0;
  long double rest = x;
  for (int i = 0; i < 64; ++i) {
    long double a = std::floor(rest);
    long double q2 = q0 + a * q1;
    if (q2 > maxD) {
      long double k = std::floor((maxD - q0) / q1);
      long double pk = p0 + k * p1, qk = q0 + k * q1;
      if (std::fabs(x - pk / qk) < std::fabs(x - p1 / q1)) p1 = pk, q1 = qk;
      break;
    }
    long double p2 = p0 + a * p1;
    p0 = p1, q0 = q1, p1 = p2, q1 = q2;
    long double frac = rest - a;
    // Equal to x at the 15 significant digits a number holds: nothing nearer to show.
    if (frac < 1e-18L || std::fabs(x - p1 / q1) <= x * 1e-15L) break;
    rest = 1 / frac;
  }
  numerator = static_cast<double>(p1);
  denominator = static_cast<double>(q1);
}

// A fraction format ("# ?/?", "# ??/??", "?/8"): a whole part and the nearest fraction
// with a denominator of at most as many digits as the format gives.
std::u16string RenderFraction(const FormatSection& s, double v) {
  // Denominator: fixed digits after the slash, or the best with that many digits.
  std::u16string fixedDenominator;
  int denominatorSlots = 0, numeratorSlots = 0;
  bool afterSlash = false, hasWhole = false;
  bool sawSpace = false;
  for (const auto& t : s.tokens) {
    if (t.kind == TokenKind::FractionSlash) afterSlash = true;
    else if (t.kind == TokenKind::Digit) (afterSlash ? denominatorSlots : numeratorSlots)++;
    else if (t.kind == TokenKind::Literal && afterSlash) {
      for (char16_t c : t.text)
        if (c >= u'1' && c <= u'9') fixedDenominator += c;
    } else if (t.kind == TokenKind::Literal && !afterSlash && t.text.find(u' ') != std::u16string::npos)
      sawSpace = true;
  }
  hasWhole = sawSpace;
  double whole = hasWhole ? std::floor(v) : 0;
  double rest = v - whole;
  // Numerator and denominator as whole doubles: a fixed denominator or a huge value
  // would overflow an integer type.
  double bestN = 0, bestD = 1;
  if (!fixedDenominator.empty()) {
    // More digits than a double holds exactly make no sense as a denominator.
    std::string digits(fixedDenominator.begin(), fixedDenominator.end());
    bestD = std::strtod(digits.substr(0, 15).c_str(), nullptr);
    bestN = std::round(rest * bestD);
  } else {
    // Denominators of more digits than kLinearSearchLimit are found by continued fractions.
    int slots = std::min(std::max(1, denominatorSlots), 18);
    int64_t maxD = 1;
    for (int i = 0; i < slots; ++i) maxD *= 10;
    --maxD;
    if (rest * static_cast<double>(maxD) >= kLargestSearchProduct) {
      bestN = std::round(rest);  // too large for any fraction to show
    } else if (maxD <= kLinearSearchLimit) {
      double bestErr = 2;
      for (int64_t den = 1; den <= maxD; ++den) {
        int64_t num = std::llround(rest * den);
        double err = std::fabs(rest - static_cast<double>(num) / den);
        if (err < bestErr - 1e-12) bestErr = err, bestN = static_cast<double>(num), bestD = static_cast<double>(den);
      }
    } else {
      NearestFraction(rest, maxD, bestN, bestD);
    }
  }
  // A numerator past the largest double (a huge value over a long fixed denominator).
  if (!std::isfinite(bestN)) return u"#NUM!";
  if (bestN == bestD && hasWhole) whole += 1, bestN = 0;
  // The whole part under # vanishes when it is zero, its separating space stays;
  // numerator and denominator are padded to their placeholders with spaces.
  std::string out;
  if (hasWhole) out = (whole != 0 ? WholeDigits(whole) : "") + " ";
  if (bestN == 0 && hasWhole) {
    if (whole == 0) out = "0";
    else out.pop_back();
    return Widen(out);
  }
  std::string numerator = WholeDigits(bestN), denominator = WholeDigits(bestD);
  while (static_cast<int>(numerator.size()) < numeratorSlots - (hasWhole ? 1 : 0))
    numerator.insert(numerator.begin(), ' ');
  while (fixedDenominator.empty() && static_cast<int>(denominator.size()) < denominatorSlots)
    denominator += ' ';
  out += numerator + "/" + denominator;
  return Widen(out);
}

std::u16string RenderDate(const FormatSection& s, double serial) {
  int subDigits = 0;
  for (const auto& t : s.tokens)
    if (t.kind == TokenKind::SubSecond) subDigits = std::max(subDigits, t.count);
  int64_t unitsPerSecond = 1;
  for (int i = 0; i < subDigits; ++i) unitsPerSecond *= 10;
  const int64_t unitsPerDay = 86400 * unitsPerSecond;
  // Times round to the shown precision (whole seconds without sub-second digits).
  int64_t total = std::llround(serial * static_cast<double>(unitsPerDay));
  int64_t days = total / unitsPerDay;
  int64_t units = total % unitsPerDay;
  int64_t seconds = units / unitsPerSecond, fraction = units % unitsPerSecond;
  int hour = static_cast<int>(seconds / 3600), minute = static_cast<int>(seconds / 60 % 60),
      second = static_cast<int>(seconds % 60);
  automation::CivilDate date = automation::DateOfSerial(days);
  int64_t totalSeconds = total / unitsPerSecond;

  std::u16string out;
  for (const auto& t : s.tokens) {
    switch (t.kind) {
      case TokenKind::Literal:
        out += t.text;
        break;
      case TokenKind::Year:
        out += t.count <= 2 ? Padded(date.year % 100, 2) : Padded(date.year, 4);
        break;
      case TokenKind::Month:
        if (t.count <= 2) out += Padded(date.month, t.count);
        else if (t.count == 3) out += std::u16string(kMonthNames[date.month - 1]).substr(0, 3);
        else if (t.count == 5) out += std::u16string(kMonthNames[date.month - 1]).substr(0, 1);
        else out += kMonthNames[date.month - 1];
        break;
      case TokenKind::Day:
        if (t.count <= 2) out += Padded(date.day, t.count);
        else if (t.count == 3) out += std::u16string(kDayNames[date.weekday]).substr(0, 3);
        else out += kDayNames[date.weekday];
        break;
      case TokenKind::Hour: {
        int h = hour;
        if (s.hasAmPm) h = h % 12 == 0 ? 12 : h % 12;
        out += Padded(h, std::min(t.count, 2));
        break;
      }
      case TokenKind::Minute:
        out += Padded(minute, std::min(t.count, 2));
        break;
      case TokenKind::Second:
        out += Padded(second, std::min(t.count, 2));
        break;
      case TokenKind::SubSecond: {
        std::u16string digits = Padded(fraction, subDigits);
        out += u"." + digits.substr(0, t.count);
        break;
      }
      case TokenKind::AmPm: {
        bool pm = hour >= 12;
        if (t.text.size() == 5 && t.text[0] == u'\u4E0A') out += pm ? u"\u4E0B\u5348" : u"\u4E0A\u5348";
        else if (t.text.size() == 5) out += pm ? (t.text[0] == u'a' ? u"pm" : u"PM") : (t.text[0] == u'a' ? u"am" : u"AM");
        else out += pm ? (t.text[0] == u'a' ? u"p" : u"P") : (t.text[0] == u'a' ? u"a" : u"A");
        break;
      }
      case TokenKind::ChineseWeekday: {
        static const char16_t kDays[] = u"\u65E5\u4E00\u4E8C\u4E09\u56DB\u4E94\u516D";
        if (t.count == 4) out += u"\u661F\u671F";  // 星期
        out += kDays[date.weekday];
        break;
      }
      case TokenKind::ElapsedHours:
        out += Padded(totalSeconds / 3600, t.count);
        break;
      case TokenKind::ElapsedMinutes:
        out += Padded(totalSeconds / 60, t.count);
        break;
      case TokenKind::ElapsedSeconds:
        out += Padded(totalSeconds, t.count);
        break;
      default:
        break;
    }
  }
  return out;
}

// General inside a section, with the section's literals around it.
std::u16string RenderGeneralSection(const FormatSection& s, double v) {
  std::u16string out;
  for (const auto& t : s.tokens) {
    if (t.kind == TokenKind::Literal) out += t.text;
    else if (t.kind == TokenKind::General) out += FormatGeneral(v);
  }
  return out;
}

std::u16string RenderLiterals(const FormatSection& s, const std::u16string& text) {
  std::u16string out;
  for (const auto& t : s.tokens) {
    if (t.kind == TokenKind::Literal) out += t.text;
    else if (t.kind == TokenKind::TextValue) out += text;
  }
  return out;
}

// The section a number uses, and whether its sign is left to the section.
const FormatSection* ChooseSection(const ParsedFormat& f, double v, bool& showMinus) {
  const auto& sec = f.sections;
  size_t numeric = std::min<size_t>(sec.size(), 3);
  showMinus = v < 0;
  if (sec.empty()) return nullptr;
  if (sec[0].condition.present || (numeric > 1 && sec[1].condition.present)) {
    if (sec[0].condition.present && sec[0].condition.Holds(v)) return &sec[0];
    if (numeric > 1) {
      if (!sec[1].condition.present || sec[1].condition.Holds(v)) {
        // A second section without its own condition shows negatives without a sign
        // when the first condition is the usual one.
        return &sec[1];
      }
      if (numeric > 2) return &sec[2];
    }
    return nullptr;
  }
  if (numeric == 1) return &sec[0];
  if (v < 0) {
    showMinus = false;
    return &sec[1];
  }
  if (v == 0 && numeric > 2) return &sec[2];
  return &sec[0];
}

}  // namespace

std::u16string RenderValue(double value, const std::u16string& formatCode) {
  if (!std::isfinite(value)) return u"#NUM!";
  auto parsed = ParseFormat(formatCode.empty() ? std::u16string(u"General") : formatCode);
  bool showMinus = false;
  const FormatSection* s = ChooseSection(*parsed, value, showMinus);
  if (!s) return FormatGeneral(value);
  double magnitude = std::fabs(value);
  std::u16string sign = showMinus ? u"-" : u"";
  switch (s->type) {
    case SectionType::General:
      return sign + RenderGeneralSection(*s, magnitude);
    case SectionType::Text:
      // A text section has nothing to show for a number.
      return FormatGeneral(value);
    case SectionType::Literal:
      return sign + RenderLiterals(*s, std::u16string());
    case SectionType::Date:
      if (!automation::IsDisplayableDate(value)) return FormatGeneral(value);
      return RenderDate(*s, value);
    case SectionType::Number:
      if (s->fraction) return sign + RenderFraction(*s, magnitude);
      return sign + RenderNumber(*s, magnitude, std::u16string());
  }
  return FormatGeneral(value);
}

std::u16string RenderText(const std::u16string& text, const std::u16string& formatCode) {
  auto parsed = ParseFormat(formatCode);
  const FormatSection* s = nullptr;
  if (parsed->sections.size() >= 4) s = &parsed->sections[3];
  else if (parsed->sections.size() == 1 && parsed->sections[0].type == SectionType::Text)
    s = &parsed->sections[0];
  if (!s) return text;
  return RenderLiterals(*s, text);
}

bool SectionIsDate(const std::u16string& formatCode) {
  auto parsed = ParseFormat(formatCode);
  return !parsed->sections.empty() && parsed->sections[0].type == SectionType::Date;
}

bool SectionIsCurrency(const std::u16string& formatCode) {
  auto parsed = ParseFormat(formatCode);
  if (parsed->sections.empty() || parsed->sections[0].type == SectionType::Date) return false;
  for (const auto& s : parsed->sections)
    if (s.hasCurrency && s.type != SectionType::Text) return true;
  return false;
}

}  // namespace quillet::engine::numfmt
