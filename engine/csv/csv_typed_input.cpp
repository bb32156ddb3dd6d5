#include "engine/csv/csv_typed_input.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "automation/date_serial.h"
#include "engine/numfmt/display_text.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

namespace {

// Built-in number formats that typing chooses (their codes come from BuiltinFormatCode).
struct ImpliedFormat {
  uint32_t id;
};
constexpr ImpliedFormat kGeneral{0};
constexpr ImpliedFormat kThousands{3};
constexpr ImpliedFormat kThousandsDecimals{4};
constexpr ImpliedFormat kCurrency{5};
constexpr ImpliedFormat kCurrencyDecimals{7};
constexpr ImpliedFormat kPercent{9};
constexpr ImpliedFormat kPercentDecimals{10};
constexpr ImpliedFormat kScientific{11};
constexpr ImpliedFormat kDate{14};
constexpr ImpliedFormat kDayMonthYear{15};
constexpr ImpliedFormat kDayMonth{16};
constexpr ImpliedFormat kMonthYear{17};
constexpr ImpliedFormat kTime12{18};
constexpr ImpliedFormat kTime12Seconds{19};
constexpr ImpliedFormat kTime{20};
constexpr ImpliedFormat kTimeSeconds{21};
constexpr ImpliedFormat kDateTime{22};

struct Typed {
  double value = 0;
  ImpliedFormat format = kGeneral;
};

// The field as ASCII without surrounding spaces; empty when it holds anything else.
std::string AsciiTrimmed(const std::u16string& field) {
  size_t begin = 0, end = field.size();
  while (begin < end && field[begin] == u' ') ++begin;
  while (end > begin && field[end - 1] == u' ') --end;
  std::string out;
  out.reserve(end - begin);
  for (size_t i = begin; i < end; ++i) {
    if (field[i] >= 0x80 || field[i] == 0) return std::string();
    out += static_cast<char>(field[i]);
  }
  return out;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Parses a decimal number: digits with optional thousands separators (groups of three),
// a decimal point and an exponent. Keeps 15 significant digits, as Excel does.
std::optional<double> ParseDecimal(const std::string& s, bool& hadThousands, bool& hadDecimals,
                                   bool& hadExponent) {
  hadThousands = hadDecimals = hadExponent = false;
  size_t i = 0;
  std::string mantissa;
  int integerDigits = 0;
  int groupDigits = 0;
  bool firstGroup = true;
  while (i < s.size() && (IsDigit(s[i]) || s[i] == ',')) {
    if (s[i] == ',') {
      // A separator needs 1-3 digits before it (the first group) or exactly three.
      if (integerDigits == 0 || (firstGroup ? groupDigits > 3 : groupDigits != 3))
        return std::nullopt;
      hadThousands = true;
      firstGroup = false;
      groupDigits = 0;
    } else {
      mantissa += s[i];
      ++integerDigits;
      ++groupDigits;
    }
    ++i;
  }
  if (hadThousands && groupDigits != 3) return std::nullopt;
  int fractionDigits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    mantissa += '.';
    while (i < s.size() && IsDigit(s[i])) {
      mantissa += s[i++];
      ++fractionDigits;
    }
    hadDecimals = fractionDigits > 0;
  }
  if (integerDigits + fractionDigits == 0) return std::nullopt;
  std::string exponent;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    exponent = "e";
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent += s[i++];
    size_t digitsStart = i;
    while (i < s.size() && IsDigit(s[i]) && i - digitsStart < 6) exponent += s[i++];
    if (i == digitsStart) return std::nullopt;
    hadExponent = true;
  }
  if (i != s.size()) return std::nullopt;

  // Keep only the first 15 significant digits; the rest become zeros.
  int significant = 0;
  bool seenNonZero = false;
  for (char& c : mantissa) {
    if (!IsDigit(c)) continue;
    if (c != '0') seenNonZero = true;
    if (!seenNonZero) continue;
    if (++significant > 15) c = '0';
  }
  double value = std::strtod((mantissa + exponent).c_str(), nullptr);
  if (!std::isfinite(value) || std::fabs(value) > 9.99999999999999e307) return std::nullopt;
  return value;
}

std::optional<Typed> ParseNumber(std::string s) {
  bool negative = false;
  bool percent = false;
  bool parentheses = false;
  bool currency = false;
  if (s.size() >= 2 && s.front() == '(' && s.back() == ')') {
    parentheses = true;
    s = s.substr(1, s.size() - 2);
  }
  if (!s.empty() && s[0] == '$') {  // "$-5" as well as "-$5"
    currency = true;
    s.erase(0, 1);
  }
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    if (parentheses) return std::nullopt;
    negative = s[0] == '-';
    s.erase(0, 1);
  }
  if (!currency && !s.empty() && s[0] == '$') {
    currency = true;
    s.erase(0, 1);
  }
  if (!currency && !s.empty() && s.back() == '%') {
    percent = true;
    s.pop_back();
  }
  if (s.empty() || !(IsDigit(s[0]) || s[0] == '.')) return std::nullopt;
  bool thousands, decimals, exponent;
  auto value = ParseDecimal(s, thousands, decimals, exponent);
  if (!value) return std::nullopt;
  Typed typed;
  typed.value = (negative || parentheses) ? -*value : *value;
  if (currency) {
    if (exponent) return std::nullopt;
    typed.format = decimals ? kCurrencyDecimals : kCurrency;
  } else if (percent) {
    typed.value /= 100;
    typed.format = decimals ? kPercentDecimals : kPercent;
  } else if (exponent) {
    typed.format = kScientific;
  } else if (thousands) {
    typed.format = decimals ? kThousandsDecimals : kThousands;
  }
  return typed;
}

// Reads an unsigned number of 1..maxDigits digits at s[i].
bool ReadInt(const std::string& s, size_t& i, int maxDigits, int& value, int& digits) {
  value = 0;
  digits = 0;
  while (i < s.size() && IsDigit(s[i]) && digits < maxDigits) {
    value = value * 10 + (s[i++] - '0');
    ++digits;
  }
  return digits > 0 && !(i < s.size() && IsDigit(s[i]));
}

// A time of day "h:mm", "h:mm:ss" with an optional AM/PM at s[i..]; the fraction of a day.
bool ParseTime(const std::string& s, size_t i, double& fraction, ImpliedFormat& format) {
  int hour, minute, second = 0, digits;
  if (!ReadInt(s, i, 2, hour, digits)) return false;
  if (i >= s.size() || s[i] != ':') return false;
  ++i;
  if (!ReadInt(s, i, 2, minute, digits) || minute > 59) return false;
  bool seconds = false;
  if (i < s.size() && s[i] == ':') {
    ++i;
    if (!ReadInt(s, i, 2, second, digits) || second > 59) return false;
    seconds = true;
  }
  bool twelveHour = false;
  while (i < s.size() && s[i] == ' ') ++i;
  if (i < s.size()) {
    std::string rest = s.substr(i);
    for (char& c : rest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (rest != "AM" && rest != "PM" && rest != "A" && rest != "P") return false;
    if (hour < 1 || hour > 12) return false;
    twelveHour = true;
    if (hour == 12) hour = 0;
    if (rest[0] == 'P') hour += 12;
  }
  if (hour > 23) return false;
  fraction = (hour * 3600 + minute * 60 + second) / 86400.0;
  format = twelveHour ? (seconds ? kTime12Seconds : kTime12) : (seconds ? kTimeSeconds : kTime);
  return true;
}

// "m/d/yyyy", "m/d/yy", "yyyy/m/d", "yyyy-m-d", "m-d-yyyy", each with an optional time.
// The current year of the local clock; 0 when it cannot be read.
int CurrentYear() { return std::atoi(platform::FormatLocalTime("%Y").c_str()); }

// A date without its day or its year: "3/15" is March 15 of this year, "3/2024" and
// "1/32" are the first of a month.
bool ParsePartialDate(int first, int second, int secondDigits, Typed& typed) {
  if (first < 1 || first > 12) return false;
  double serial;
  int year = CurrentYear();
  if (secondDigits <= 2 && year && automation::SerialOfDate(year, first, second, serial)) {
    typed = Typed{serial, kDayMonth};
    return true;
  }
  if (secondDigits == 3) return false;
  int monthYear = secondDigits == 4 ? second : second + (second < 30 ? 2000 : 1900);
  if (!automation::SerialOfDate(monthYear, first, 1, serial)) return false;
  typed = Typed{serial, kMonthYear};
  return true;
}

bool ParseDate(const std::string& s, Typed& typed) {
  size_t i = 0;
  int first, second, third, d1, d2, d3;
  if (!ReadInt(s, i, 4, first, d1)) return false;
  if (i >= s.size() || (s[i] != '/' && s[i] != '-')) return false;
  char separator = s[i++];
  if (i < s.size() && d1 <= 2) {
    size_t j = i;
    int value, digits;
    if (ReadInt(s, j, 4, value, digits) && j == s.size())
      return ParsePartialDate(first, value, digits, typed);
  }
  if (!ReadInt(s, i, 2, second, d2)) return false;
  if (i >= s.size() || s[i] != separator) return false;
  ++i;
  if (!ReadInt(s, i, 4, third, d3)) return false;
  int year, month, day;
  if (d1 == 4) {
    year = first; month = second; day = third;
    if (d3 > 2) return false;
  } else {
    if (d1 > 2 || (d3 != 2 && d3 != 4)) return false;
    month = first; day = second; year = third;
    if (d3 == 2) year += year < 30 ? 2000 : 1900;
  }
  double serial;
  if (!automation::SerialOfDate(year, month, day, serial)) return false;
  typed.value = serial;
  typed.format = kDate;
  if (i == s.size()) return true;
  if (s[i] != ' ') return false;
  while (i < s.size() && s[i] == ' ') ++i;
  double fraction;
  ImpliedFormat timeFormat;
  if (!ParseTime(s, i, fraction, timeFormat)) return false;
  typed.value += fraction;
  typed.format = kDateTime;
  return true;
}

// The month of an English month name or its first three letters (1-12), else 0.
int MonthOfName(const std::string& word) {
  static const char* const kMonths[] = {"january", "february", "march",     "april",
                                        "may",     "june",     "july",      "august",
                                        "september", "october", "november", "december"};
  if (word.size() < 3) return 0;
  std::string lower;
  for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (int m = 0; m < 12; ++m) {
    std::string name = kMonths[m];
    if (lower == name || lower == name.substr(0, 3)) return m + 1;
  }
  return 0;
}

// "15-Mar-2024", "15 Mar 2024", "15-Mar-24", "March 15, 2024", "Mar 15 2024".
bool ParseNamedMonthDate(const std::string& s, Typed& typed) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : s) {
    if (c == '-' || c == ' ' || c == ',') {
      if (!part.empty()) parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  if (!part.empty()) parts.push_back(part);
  if (parts.size() == 2) {
    // "15-Mar" (this year) and "Mar-2024" (the first of the month).
    int day, year, month;
    double serial;
    if ((month = MonthOfName(parts[1])) != 0 && parts[0].size() <= 2 &&
        IsDigit(parts[0][0]) && (parts[0].size() == 1 || IsDigit(parts[0][1]))) {
      day = std::atoi(parts[0].c_str());
      year = CurrentYear();
      if (!year || !automation::SerialOfDate(year, month, day, serial)) return false;
      typed = Typed{serial, kDayMonth};
      return true;
    }
    if ((month = MonthOfName(parts[0])) != 0 && parts[1].size() == 4 &&
        std::all_of(parts[1].begin(), parts[1].end(), IsDigit)) {
      if (!automation::SerialOfDate(std::atoi(parts[1].c_str()), month, 1, serial)) return false;
      typed = Typed{serial, kMonthYear};
      return true;
    }
    return false;
  }
  if (parts.size() != 3) return false;
  auto number = [](const std::string& text, int maxDigits, int& value) {
    if (text.empty() || static_cast<int>(text.size()) > maxDigits) return false;
    value = 0;
    for (char c : text) {
      if (!IsDigit(c)) return false;
      value = value * 10 + (c - '0');
    }
    return true;
  };
  int day, month, year;
  if ((month = MonthOfName(parts[1])) != 0) {
    if (!number(parts[0], 2, day)) return false;
  } else if ((month = MonthOfName(parts[0])) != 0) {
    if (!number(parts[1], 2, day)) return false;
  } else {
    return false;
  }
  if (!number(parts[2], 4, year) || parts[2].size() == 3 || parts[2].size() == 1) return false;
  if (parts[2].size() == 2) year += year < 30 ? 2000 : 1900;
  double serial;
  if (!automation::SerialOfDate(year, month, day, serial)) return false;
  typed.value = serial;
  typed.format = kDayMonthYear;
  return true;
}

bool ErrorValue(const std::string& s, double& code) {
  static const struct { const char* text; int code; } kErrors[] = {
      {"#NULL!", 2000}, {"#DIV/0!", 2007}, {"#VALUE!", 2015}, {"#REF!", 2023},
      {"#NAME?", 2029}, {"#NUM!", 2036},   {"#N/A", 2042}};
  for (const auto& e : kErrors) {
    if (s.size() == std::strlen(e.text) &&
        std::equal(s.begin(), s.end(), e.text, [](char a, char b) {
          return std::toupper(static_cast<unsigned char>(a)) == b;
        })) {
      code = e.code;
      return true;
    }
  }
  return false;
}

bool EqualsNoCase(const std::string& s, const char* word) {
  size_t n = std::strlen(word);
  if (s.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != word[i]) return false;
  return true;
}

}  // namespace

Cell TypedInputCell(Workbook& workbook, const std::u16string& field) {
  Cell cell;
  if (field.empty()) return cell;
  std::string ascii = AsciiTrimmed(field);
  if (!ascii.empty()) {
    std::optional<Typed> typed = ParseNumber(ascii);
    if (!typed) {
      Typed dated;
      ImpliedFormat timeFormat;
      double fraction;
      if (ParseDate(ascii, dated) || ParseNamedMonthDate(ascii, dated)) {
        typed = dated;
      } else if (ParseTime(ascii, 0, fraction, timeFormat)) {
        typed = Typed{fraction, timeFormat};
      }
    }
    if (typed) {
      cell.kind = CellKind::Number;
      cell.number = typed->value;
      if (typed->format.id != 0)
        cell.style = workbook.StyleForFormat(typed->format.id,
                                             numfmt::BuiltinFormatCode(typed->format.id));
      return cell;
    }
    if (EqualsNoCase(ascii, "TRUE") || EqualsNoCase(ascii, "FALSE")) {
      cell.kind = CellKind::Boolean;
      cell.number = EqualsNoCase(ascii, "TRUE") ? 1 : 0;
      return cell;
    }
    double code;
    if (ErrorValue(ascii, code)) {
      cell.kind = CellKind::Error;
      cell.number = code;
      return cell;
    }
  }
  cell.kind = CellKind::Text;
  cell.text = workbook.InternText(field);
  return cell;
}

}  // namespace quillet::engine::formats
