/*
 * Holds the basic rules for formula values: error names, case folding, conversions to number, text
 * and boolean, and ordering. The conversions return true with the result in out, or false with an
 * error code for the formula to show; an error value passes its own code on unchanged. Text turns
 * into a number the way typed cell input does, under a per-thread date system set by a scoped
 * TextDateSystem. Comparison first gives a blank side the other side's type, then ranks types, and
 * only compares contents when the ranks match.
 */
#include "engine/formula/formula_value.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "automation/date_serial.h"
#include "engine/csv/csv_typed_input.h"
#include "engine/numfmt/display_text.h"

namespace quillet::engine::formula {

namespace {

struct ErrorName {
  ErrorCode code;
  const char16_t* text;
};
// Names are stored in upper case because ParseErrorText folds its input before comparing.
constexpr ErrorName kErrorNames[] = {
    {ErrorCode::Null, u"#NULL!"},   {ErrorCode::Div0, u"#DIV/0!"}, {ErrorCode::Value, u"#VALUE!"},
    {ErrorCode::Ref, u"#REF!"},     {ErrorCode::Name, u"#NAME?"},  {ErrorCode::Num, u"#NUM!"},
    {ErrorCode::NA, u"#N/A"},       {ErrorCode::GettingData, u"#GETTING_DATA"},
    {ErrorCode::Spill, u"#SPILL!"}, {ErrorCode::Calc, u"#CALC!"},
};

// Maps one UTF-16 unit to one unit, so folding never changes a text's length.
char16_t Upper(char16_t c) {
  if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 32);
  // Latin-1 and Latin Extended-A letters, Greek and Cyrillic: enough for case-blind matching.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<char16_t>(c - 32);
  // Final sigma (0x3C2) stays as it is, since the code 32 below it is unassigned.
  if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return static_cast<char16_t>(c - 32);
  if (c >= 0x430 && c <= 0x44F) return static_cast<char16_t>(c - 32);
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  if (c >= 0x100 && c <= 0x17F && (c & 1) && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F)
    return static_cast<char16_t>(c - 1);
  return c;
}

// Orders values of different types: any number sorts before any text, any text before any boolean.
// Blanks would land in the last rank, so CompareValues replaces them first.
int TypeRank(const Value& v) {
  switch (v.type()) {
    case Value::Type::Number: return 0;
    case Value::Type::Text: return 1;
    case Value::Type::Boolean: return 2;
    default: return 3;
  }
}

}  // namespace

Value Value::Ref(const Area& area) { return Ref(std::make_shared<const AreaList>(AreaList{area})); }

ArrayPtr MakeArray(int32_t rows, int32_t columns, std::vector<Value> cells) {
  auto a = std::make_shared<ArrayValue>();
  a->rows = rows;
  a->columns = columns;
  a->cells = std::move(cells);
  return a;
}

const char16_t* ErrorText(ErrorCode code) {
  for (const auto& e : kErrorNames)
    if (e.code == code) return e.text;
  // A code outside the table still gets a printable name.
  return u"#VALUE!";
}

// Matches the whole text in any case, so "#n/a" gives NA. On false, code is left untouched.
bool ParseErrorText(const std::u16string& text, ErrorCode& code) {
  std::u16string upper = FoldCase(text);
  for (const auto& e : kErrorNames)
    if (upper == e.text) {
      code = e.code;
      return true;
    }
  return false;
}

std::u16string FoldCase(const std::u16string& text) {
  std::u16string out(text);
  for (auto& c : out) c = Upper(c);
  return out;
}

// Only text is folded here, so folded must already have come through FoldCase. This avoids
// building a folded copy for each comparison. Order is by code unit, and a text that is a prefix
// of the other sorts first.
int CompareFoldedTo(const std::u16string& text, const std::u16string& folded) {
  const size_t n = std::min(text.size(), folded.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t a = Upper(text[i]), b = folded[i];
    if (a != b) return a < b ? -1 : 1;
  }
  if (text.size() == folded.size()) return 0;
  return text.size() < folded.size() ? -1 : 1;
}

std::u16string NumberToText(double d) {
  if (d == 0) return u"0";
  // 15 significant digits with exact ties away from zero, as Excel shows a number.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", d);
  // Redo the rounding from the exact decimal expansion to correct glibc's tie rule.
  char exact[80];
  // 41 digits are enough to see what follows the 15th digit, and the sign is skipped below so that
  // rounding works on the magnitude alone.
  std::snprintf(exact, sizeof exact, "%.40e", d);
  {
    // mantissa digits of exact: d.ddddd...e±XX
    const char* p = exact[0] == '-' ? exact + 1 : exact;
    char digits[64];
    int n = 0;
    for (const char* q = p; *q && *q != 'e'; ++q)
      if (*q >= '0' && *q <= '9') digits[n++] = *q;
    int exponent = std::atoi(std::strchr(p, 'e') + 1);
    // Round to 15 digits, half away from zero.
    bool up = n > 15 && digits[15] >= '5';
    int keep = 15;
    char out[20];
    std::memcpy(out, digits, keep);
    if (up) {
      int i = keep - 1;
      while (i >= 0 && out[i] == '9') out[i--] = '0';
      // Every kept digit was 9 and is now 0, so the carry needs a new leading 1 and a higher
      // exponent. 0.9999999999999999 has 15 nines followed by an 8; it becomes 1 with exponent 0
      // and prints as "1".
      if (i < 0) {
        std::memmove(out + 1, out, keep - 1);
        out[0] = '1';
        ++exponent;
      } else {
        ++out[i];
      }
    }
    int len = keep;
    while (len > 1 && out[len - 1] == '0') --len;
    std::string s;
    if (d < 0) s += '-';
    // Plain notation covers exponents -4 to 14: 0.00012 stays as it is, while 0.00001 gives
    // "1E-05" and 1e15 gives "1E+15".
    if (exponent < -4 || exponent >= 15) {
      s += out[0];
      if (len > 1) {
        s += '.';
        s.append(out + 1, len - 1);
      }
      char e[16];
      std::snprintf(e, sizeof e, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
      s += e;
    } else if (exponent < 0) {
      s += "0.";
      s.append(static_cast<size_t>(-exponent - 1), '0');
      s.append(out, len);
    } else {
      int intDigits = exponent + 1;
      // Trailing zeros were cut from the digits, so they are put back up to the decimal point:
      // 1500 has digits "15" and exponent 3, giving "1500".
      for (int i = 0; i < intDigits; ++i) s += i < len ? out[i] : '0';
      if (len > intDigits) {
        s += '.';
        s.append(out + intDigits, len - intDigits);
      }
    }
    (void)buf;
    return std::u16string(s.begin(), s.end());
  }
}

namespace {
thread_local bool textDates1904 = false;
}  // namespace

// Saves the previous setting so that scopes can nest; they must end in reverse order, on the
// thread that opened them.
TextDateSystem::TextDateSystem(bool date1904) : previous_(textDates1904) { textDates1904 = date1904; }
TextDateSystem::~TextDateSystem() { textDates1904 = previous_; }

bool TextToNumber(const std::u16string& text, double& out) {
  // What typing the text into a cell makes of it, without formulas.
  if (!text.empty() && text[0] == u'=') return false;
  thread_local Workbook scratch;
  // The scratch workbook lives as long as the thread, so it is replaced once its style list grows
  // too long. This must happen before the cell is made, because cell.style indexes this workbook's
  // styles below.
  if (scratch.styles().size() > 256) scratch = Workbook();
  Cell cell = formats::TypedInputCell(scratch, text);
  if (cell.kind != CellKind::Number) return false;
  out = cell.number;
  // Typing gives a 1900 serial; a time of day alone is the same in both systems.
  if (textDates1904 && out >= 1 && numfmt::IsDateFormat(scratch.styles()[cell.style].formatCode)) {
    out -= automation::kDate1904Offset;
    // out has already been overwritten here, so callers may use it only after a true result.
    if (out < 0) return false;  // before 1904-01-01
  }
  return true;
}

bool ToNumber(const Value& v, double& out, ErrorCode& error) {
  switch (v.type()) {
    case Value::Type::Number:
    case Value::Type::Boolean:
      out = v.number();
      return true;
    case Value::Type::Empty:
    case Value::Type::Missing:
      out = 0;
      return true;
    case Value::Type::Text:
      if (TextToNumber(v.text(), out)) return true;
      error = ErrorCode::Value;
      return false;
    case Value::Type::Error:
      error = v.error();
      return false;
    // Whatever is not a single plain value is refused with #VALUE!; nothing is picked out of it.
    default:
      error = ErrorCode::Value;
      return false;
  }
}

bool ToText(const Value& v, std::u16string& out, ErrorCode& error) {
  switch (v.type()) {
    case Value::Type::Number:
      out = NumberToText(v.number());
      return true;
    case Value::Type::Boolean:
      out = v.boolean() ? u"TRUE" : u"FALSE";
      return true;
    case Value::Type::Empty:
    case Value::Type::Missing:
      out.clear();
      return true;
    case Value::Type::Text:
      out = v.text();
      return true;
    case Value::Type::Error:
      error = v.error();
      return false;
    default:
      error = ErrorCode::Value;
      return false;
  }
}

bool ToBool(const Value& v, bool& out, ErrorCode& error) {
  switch (v.type()) {
    case Value::Type::Number:
    case Value::Type::Boolean:
      out = v.number() != 0;
      return true;
    case Value::Type::Empty:
    case Value::Type::Missing:
      out = false;
      return true;
    // Only the two words count, in any case. Text such as "1" gives #VALUE! here, although
    // ToNumber reads it as a number.
    case Value::Type::Text: {
      std::u16string upper = FoldCase(v.text());
      if (upper == u"TRUE" || upper == u"FALSE") {
        out = upper == u"TRUE";
        return true;
      }
      error = ErrorCode::Value;
      return false;
    }
    case Value::Type::Error:
      error = v.error();
      return false;
    default:
      error = ErrorCode::Value;
      return false;
  }
}

// The tolerance is relative, 2.5e-15 of the larger magnitude. 0.1+0.2 and 0.3 differ by about
// 5.6e-17, within the 7.5e-16 allowed, so they are equal. A nonzero number never equals 0, however
// small it is.
bool NumbersEqual(double a, double b) {
  if (a == b) return true;
  double scale = std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) <= scale * 1e-15 * 2.5;
}

namespace {

// Folds both texts character by character, as FoldCase(a) against FoldCase(b).
int CompareFoldedTexts(const std::u16string& a, const std::u16string& b) {
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    const char16_t x = Upper(a[i]), y = Upper(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// The comparison once neither side is empty.
int CompareFilled(const Value& a, const Value& b) {
  int ra = TypeRank(a), rb = TypeRank(b);
  if (ra != rb) return ra < rb ? -1 : 1;
  if (a.IsText()) return CompareFoldedTexts(a.text(), b.text());
  // Must come before the plain less-than test, or nearly equal numbers would be ordered. Booleans
  // skip the tolerance.
  if (a.IsNumber() && NumbersEqual(a.number(), b.number())) return 0;
  return a.number() < b.number() ? -1 : (a.number() == b.number() ? 0 : 1);
}

}  // namespace

int CompareValues(const Value& a0, const Value& b0) {
  auto blank = [](const Value& v) { return v.IsEmpty() || v.IsMissing(); };
  if (!blank(a0) && !blank(b0)) return CompareFilled(a0, b0);
  // An empty side takes the other side's type.
  Value a = a0, b = b0;
  auto fill = [](Value& empty, const Value& other) {
    if (!empty.IsEmpty() && !empty.IsMissing()) return;
    if (other.IsText()) empty = Value::Text(u"");
    else if (other.IsBool()) empty = Value::Bool(false);
    else empty = Value::Number(0);
  };
  // Both calls look at the original values, so the order does not matter. A blank equals 0, "" and
  // FALSE alike, and two blanks both become 0 and compare equal.
  fill(a, b0);
  fill(b, a0);
  return CompareFilled(a, b);
}

}  // namespace quillet::engine::formula
