// A number format code ("#,##0.00;[Red]-#,##0.00", "yyyy-mm-dd", "@") parsed into its
// sections and tokens.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillet::engine::numfmt {

enum class TokenKind {
  Literal,       // text shown as it stands
  Digit,         // 0 # ? placeholder (text holds the character)
  DecimalPoint,
  Exponent,      // E+ / E- (text holds the sign character)
  TextValue,     // @
  General,       // the General keyword inside a section
  Year, Month, Day, Hour, Minute, Second, SubSecond, AmPm,
  ElapsedHours, ElapsedMinutes, ElapsedSeconds,
  ChineseWeekday,  // aaa (五) or aaaa (星期五)
  FractionSlash  // / between digit placeholders
};

struct Token {
  TokenKind kind;
  std::u16string text;  // literal text; placeholder character; AM/PM spelling
  int count = 1;        // letters of a date/time token (yyyy: 4), sub-second digits
};

enum class SectionType { General, Number, Date, Text, Literal };

struct Condition {
  bool present = false;
  std::u16string op;  // "<", "<=", ">", ">=", "=", "<>"
  double value = 0;
  bool Holds(double v) const;
};

struct FormatSection {
  SectionType type = SectionType::Literal;
  std::vector<Token> tokens;
  Condition condition;
  bool hasAmPm = false;
  bool hasCurrency = false;
  // Number layout, counted from the tokens.
  int integerDigits = 0;    // placeholders before the point (or the exponent)
  int fractionDigits = 0;   // placeholders after the point
  int exponentDigits = 0;
  bool grouping = false;    // a comma between integer placeholders
  int thousandsScale = 0;   // commas right after the last integer placeholder
  int percent = 0;
  bool scientific = false;
  bool fraction = false;
};

struct ParsedFormat {
  std::vector<FormatSection> sections;
};

// Parsed formats are kept per thread by code, so rendering many cells parses each
// code once.
std::shared_ptr<const ParsedFormat> ParseFormat(const std::u16string& code);

}  // namespace quillet::engine::numfmt
