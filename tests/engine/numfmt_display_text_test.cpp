// Number formats: the texts Excel displays in a column wide enough for them.
#include <gtest/gtest.h>

#include "engine/numfmt/display_text.h"

namespace quillet::engine::numfmt {
namespace {

// Tables of a value, a format code and the text it should give drive FormatNumber, one test for
// each group of rules. Both the result and the expected text pass through Narrow before they are
// compared, so a mismatch prints as plain ASCII with other characters as escapes. Two further
// tests leave that path: one looks up format codes by id and classifies them as date or currency,
// the other builds cells in a Workbook and asks DisplayText, which needs the style and the
// interned text that the book holds.
std::string Narrow(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // An escape takes six characters and the terminator, as a char16_t has at most four hex
      // digits. A character outside the basic plane comes out as two escapes, one for each
      // surrogate.
      char buf[12];
      std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
      out += buf;
    }
  }
  return out;
}

struct FormatCase {
  double value;
  std::u16string code;
  std::u16string expected;
};

// EXPECT lets the remaining rows run after a mismatch. The rows share one source line in a failure
// report, so the value and code are printed to tell them apart.
void ExpectAll(const std::vector<FormatCase>& cases) {
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(FormatNumber(c.value, c.code)), Narrow(c.expected))
        << c.value << " with " << Narrow(c.code);
}

// The time is 34212 seconds, and 34212 / 86400.0 is about 0.39597 of a day. The divisor must be a
// double: integer division would give 0 and leave midnight.
const double kDateTime = 45366.0 + (9 * 3600 + 30 * 60 + 12) / 86400.0;  // 2024-03-15 09:30:12

// Halves round away from zero, so -1234.5 under 0 gives -1235. A percent code scales by 100 before
// it rounds: 0.125 becomes 12.5 and then 13%.
TEST(NumfmtFormatNumber, ResearchTable) {
  ExpectAll({
      {1234.5678, u"General", u"1234.5678"}, {-1234.5, u"General", u"-1234.5"},
      {0.125, u"General", u"0.125"}, {kDateTime, u"General", u"45366.39597"},
      {1234.5678, u"0", u"1235"}, {-1234.5, u"0", u"-1235"}, {0.125, u"0", u"0"},
      {kDateTime, u"0", u"45366"},
      {1234.5678, u"0.00", u"1234.57"}, {-1234.5, u"0.00", u"-1234.50"},
      {0.125, u"0.00", u"0.13"}, {kDateTime, u"0.00", u"45366.40"},
      {1234.5678, u"#,##0", u"1,235"}, {-1234.5, u"#,##0", u"-1,235"},
      {0.125, u"#,##0", u"0"}, {kDateTime, u"#,##0", u"45,366"},
      {1234.5678, u"#,##0.00", u"1,234.57"}, {-1234.5, u"#,##0.00", u"-1,234.50"},
      {0.125, u"#,##0.00", u"0.13"}, {kDateTime, u"#,##0.00", u"45,366.40"},
      {1234.5678, u"0%", u"123457%"}, {-1234.5, u"0%", u"-123450%"}, {0.125, u"0%", u"13%"},
      {1234.5678, u"0.00%", u"123456.78%"}, {0.125, u"0.00%", u"12.50%"},
      {kDateTime, u"yyyy-mm-dd", u"2024-03-15"}, {kDateTime, u"m/d/yyyy", u"3/15/2024"},
      {kDateTime, u"yyyy/m/d", u"2024/3/15"}, {kDateTime, u"h:mm:ss", u"9:30:12"},
      {1234.5678, u"@", u"1234.5678"},
  });
}

// The limit of eleven counts the decimal point but not the minus sign: 0.333333333 fills it, and
// -0.333333333 is still allowed. Rounding can push a number over it, as 99999999999.7 would need
// twelve digits and so becomes 1E+11. Small numbers stay decimal while they fit exactly:
// 0.000012345 does, but 0.00001234567 would lose digits and turns to an exponent.
TEST(NumfmtFormatNumber, GeneralElevenCharacters) {
  ExpectAll({
      {12345670000, u"General", u"12345670000"}, {123456700000, u"General", u"1.23457E+11"},
      {1.0 / 3, u"General", u"0.333333333"}, {1.2345678912, u"General", u"1.234567891"},
      {123456789.12, u"General", u"123456789.1"}, {1e-9, u"General", u"0.000000001"},
      {1e-10, u"General", u"1E-10"}, {0.0001234567, u"General", u"0.000123457"},
      {0.00001234567, u"General", u"1.23457E-05"}, {0.000012345, u"General", u"0.000012345"},
      {123456789012345678.0, u"General", u"1.23457E+17"}, {2.5e15, u"General", u"2.5E+15"},
      {1e16, u"General", u"1E+16"}, {42, u"General", u"42"}, {0.1, u"General", u"0.1"},
      {0, u"General", u"0"}, {-0.0, u"General", u"0"}, {0.1 + 0.2, u"General", u"0.3"},
      {-1.0 / 3, u"General", u"-0.333333333"}, {99999999999.7, u"General", u"1E+11"},
      {100000000000, u"General", u"1E+11"}, {120000000000, u"General", u"1.2E+11"},
      {-12345678901, u"General", u"-12345678901"},
  });
}

// The double nearest 2.675 lies slightly below it, so rounding the binary value would give 2.67.
// Taken to fifteen significant digits first it is 2.67500000000000, which rounds to 2.68. A carry
// must also reach the grouping: 999.5 becomes 1,000 with its comma.
TEST(NumfmtFormatNumber, RoundingOnFifteenDigits) {
  ExpectAll({
      {2.675, u"0.00", u"2.68"}, {1.005, u"0.00", u"1.01"}, {0.5, u"0", u"1"},
      {1.5, u"0", u"2"}, {2.5, u"0", u"3"}, {-2.5, u"0", u"-3"}, {0.125, u"0.00", u"0.13"},
      {9.995, u"0.00", u"10.00"}, {999.5, u"#,##0", u"1,000"},
  });
}

TEST(NumfmtFormatNumber, PlaceholdersLiteralsAndSections) {
  ExpectAll({
      {5, u"000", u"005"}, {1234, u"000", u"1234"}, {0.5, u"#.00", u".50"},
      {1, u"#.##", u"1."}, {1.5, u"0.0#", u"1.5"}, {1.25, u"0.0#", u"1.25"},
      {1.5, u"0.??", u"1.5 "}, {5551234, u"000-0000", u"555-1234"},
      {1234567, u"#,##0", u"1,234,567"}, {123, u"#,##0", u"123"}, {0, u"#,##0", u"0"},
      {1234567, u"#,##0,", u"1,235"}, {1234567, u"0.0,,", u"1.2"},
      {12, u"\"Qty \"0", u"Qty 12"}, {12, u"0\\ \\k\\g", u"12 kg"}, {3, u"0_)", u"3 "},
      {12, u"0 \"pcs\"", u"12 pcs"}, {7, u"General\" m\"", u"7 m"},
      {-5, u"0;(0)", u"(5)"}, {5, u"0;(0)", u"5"}, {0, u"0;(0);\"zero\"", u"zero"},
      {-5, u"0.00;[Red]-0.00", u"-5.00"}, {-5, u"[Red]0;[Blue]0", u"5"},
      {50, u"[<100]\"low\";\"high\"", u"low"}, {150, u"[<100]\"low\";\"high\"", u"high"},
      {150, u"[>=100][Red]0;0.0", u"150"}, {50, u"[>=100][Red]0;0.0", u"50.0"},
      {1234.5, u"[$\u20AC-407]#,##0.00", u"\u20AC1,234.50"},
      {1234.5, u"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)", u"$1,234.50 "},
      {-1234.5, u"\"$\"#,##0.00_);\\(\"$\"#,##0.00\\)", u"($1,234.50)"},
      {0, u"_(* #,##0.00_);_(* \\(#,##0.00\\);_(* \"-\"??_);_(@_)", u" -   "},
      {1234.5, u"0.00E+00", u"1.23E+03"}, {0.000123, u"0.00E+00", u"1.23E-04"},
      {0, u"0.00E+00", u"0.00E+00"}, {9.999, u"0.00E+00", u"1.00E+01"},
      {12345, u"##0.0E+0", u"12.3E+3"}, {1e100, u"0.0E+00", u"1.0E+100"},
      {0.75, u"# ?/?", u" 3/4"}, {1.5, u"# ?/?", u"1 1/2"}, {0.3333, u"# ?\?/?\?", u"  1/3 "},
  });
}

// The letter m means minutes beside hours or seconds and months elsewhere, so mm:ss gives 30:12
// while m/d/yyyy h:mm uses both meanings. Brackets count elapsed time without wrapping: 1.5 days
// is 36 hours, and 0.0625 of a day is 90 minutes. A time that rounds up to a full day wraps, so
// 0.99999999 shows 0:00:00. Adding 0.5 to kDateTime moves it to 21:30:12 for the afternoon
// markers.
TEST(NumfmtFormatNumber, DatesAndTimes) {
  ExpectAll({
      {kDateTime, u"d-mmm-yy", u"15-Mar-24"}, {kDateTime, u"d-mmm", u"15-Mar"},
      {kDateTime, u"mmm-yy", u"Mar-24"}, {kDateTime, u"mmmm d, yyyy", u"March 15, 2024"},
      {kDateTime, u"dddd", u"Friday"}, {kDateTime, u"ddd dd", u"Fri 15"},
      {kDateTime, u"mmmmm", u"M"}, {kDateTime, u"h:mm AM/PM", u"9:30 AM"},
      {kDateTime + 0.5, u"h:mm:ss AM/PM", u"9:30:12 PM"}, {kDateTime, u"hh:mm", u"09:30"},
      {kDateTime, u"m/d/yyyy h:mm", u"3/15/2024 9:30"}, {kDateTime, u"mm:ss", u"30:12"},
      {kDateTime, u"yy", u"24"}, {0.5, u"h:mm a/p", u"12:00 p"},
      {1.5, u"[h]:mm:ss", u"36:00:00"}, {0.0625, u"[mm]", u"90"},
      {1.0 / 86400 * 1.26, u"ss.00", u"01.26"}, {0.99999999, u"h:mm:ss", u"0:00:00"},
      {kDateTime, u"yyyy\"\u5E74\"m\"\u6708\"d\"\u65E5\"", u"2024\u5E743\u670815\u65E5"},
      {kDateTime + 0.5, u"\u4E0A\u5348/\u4E0B\u5348h\"\u65F6\"mm\"\u5206\"",
       u"\u4E0B\u53489\u65F630\u5206"},
      {kDateTime, u"[$-804]aaaa", u"\u661F\u671F\u4E94"}, {kDateTime, u"aaa", u"\u4E94"},
      {kDateTime, u"yyyy\u5E74m\u6708d\u65E5", u"2024\u5E743\u670815\u65E5"},
      {kDateTime, u"h\u65F6mm\u5206", u"9\u65F630\u5206"},
      // The 1900 system: serial 60 is the fictitious 1900-02-29.
      {1, u"yyyy-mm-dd", u"1900-01-01"}, {59, u"yyyy-mm-dd", u"1900-02-28"},
      {60, u"yyyy-mm-dd", u"1900-02-29"}, {61, u"yyyy-mm-dd", u"1900-03-01"},
      {0, u"yyyy-mm-dd", u"1900-01-00"}, {2958465, u"yyyy-mm-dd", u"9999-12-31"},
      // No date to show: the number as General (never "####").
      {-1, u"yyyy-mm-dd", u"-1"},
  });
}

TEST(NumfmtBuiltins, CodesAndKinds) {
  EXPECT_EQ(BuiltinFormatCode(0), u"General");
  EXPECT_EQ(BuiltinFormatCode(14), u"m/d/yyyy");
  EXPECT_EQ(BuiltinFormatCode(49), u"@");
  EXPECT_EQ(BuiltinFormatCode(200), u"");
  // The zh-CN ids 50-58 repeat 27-36: 52 is a year and month, 51, 53 and 58 a month and day.
  EXPECT_EQ(BuiltinFormatCode(52), u"yyyy\"\u5E74\"m\"\u6708\"");
  EXPECT_EQ(BuiltinFormatCode(58), u"m\"\u6708\"d\"\u65E5\"");
  EXPECT_EQ(BuiltinFormatCode(51), BuiltinFormatCode(53));
  // Accounting keeps its four sections.
  EXPECT_EQ(PackageFormatCode(44), u"_(\"$\"* #,##0.00_);_(\"$\"* \\(#,##0.00\\);_(\"$\"* \"-\"??_);_(@_)");
  // The two lookups are not interchangeable: for id 14 this one gives mm-dd-yy where
  // BuiltinFormatCode gives m/d/yyyy. For id 49 they agree.
  EXPECT_EQ(PackageFormatCode(14), u"mm-dd-yy");
  EXPECT_EQ(PackageFormatCode(22), u"m/d/yy h:mm");
  EXPECT_EQ(PackageFormatCode(49), BuiltinFormatCode(49));
  struct Kind {
    uint32_t id;
    bool date;
    bool currency;
  };
  // Ids 41 and 42 sit side by side but differ in the currency flag, so an id range alone cannot
  // stand in for reading the code.
  const Kind kinds[] = {{0, false, false},  {2, false, false}, {5, false, true},
                        {8, false, true},   {9, false, false}, {14, true, false},
                        {18, true, false},  {22, true, false}, {41, false, false},
                        {42, false, true},  {44, false, true}, {46, true, false},
                        {47, true, false},  {49, false, false}, {31, true, false}};
  for (const auto& k : kinds) {
    // The classifiers see only the code text, never the id, so a wrong table entry fails here too.
    EXPECT_EQ(IsDateFormat(BuiltinFormatCode(k.id)), k.date) << k.id;
    EXPECT_EQ(IsCurrencyFormat(BuiltinFormatCode(k.id)), k.currency) << k.id;
  }
  EXPECT_TRUE(IsDateFormat(u"yyyy-mm-dd"));
  EXPECT_FALSE(IsDateFormat(u"\"yyyy\"0"));  // quoted letters are no date
  // The d in a colour name must not count as a day.
  EXPECT_FALSE(IsDateFormat(u"[Red]0.00"));
  EXPECT_TRUE(IsCurrencyFormat(u"[$\u00A5-804]#,##0.00"));
  // Only a symbol between the dollar sign and the hyphen makes a currency; here there is just a
  // locale.
  EXPECT_FALSE(IsCurrencyFormat(u"[$-409]#,##0.00"));
  EXPECT_FALSE(IsCurrencyFormat(u"General"));
}

TEST(NumfmtDisplayText, CellKinds) {
  Workbook book;
  uint32_t twoDecimals = book.StyleForFormat(2, u"0.00");
  uint32_t byBuiltinId = book.StyleForFormat(14, u"");
  // The fourth section applies to text, with @ standing for the cell's own text, so abc shows as
  // <abc>. Under twoDecimals, which has no such section, the same text stays unchanged.
  uint32_t textSection = book.StyleForFormat(164, u"0;-0;0;\"<\"@\">\"");
  struct Case {
    Cell cell;
    std::u16string expected;
  };
  // Each cell gives its kind, style, number and text handle in that order. Booleans and errors use
  // the number slot, so 2042 there reads as #N/A. The handles come from this book and mean
  // something only when DisplayText gets the same one. The row for byBuiltinId expects m/d/yyyy,
  // not the package form of id 14.
  const Case cases[] = {
      {Cell{}, u""},
      {Cell{CellKind::Number, 0, 1.0 / 3, 0}, u"0.333333333"},
      {Cell{CellKind::Number, twoDecimals, 1234.5, 0}, u"1234.50"},
      {Cell{CellKind::Number, byBuiltinId, 45366, 0}, u"3/15/2024"},
      {Cell{CellKind::Text, 0, 0, book.InternText(u"007")}, u"007"},
      {Cell{CellKind::Text, twoDecimals, 0, book.InternText(u"abc")}, u"abc"},
      {Cell{CellKind::Text, textSection, 0, book.InternText(u"abc")}, u"<abc>"},
      {Cell{CellKind::Boolean, 0, 1, 0}, u"TRUE"},
      {Cell{CellKind::Boolean, 0, 0, 0}, u"FALSE"},
      {Cell{CellKind::Error, 0, 2042, 0}, u"#N/A"},
      {Cell{CellKind::Error, 0, 2007, 0}, u"#DIV/0!"},
      {Cell{CellKind::Error, 0, 2015, 0}, u"#VALUE!"},
      {Cell{CellKind::Error, 0, 2023, 0}, u"#REF!"},
      {Cell{CellKind::Error, 0, 2029, 0}, u"#NAME?"},
      {Cell{CellKind::Error, 0, 2036, 0}, u"#NUM!"},
      {Cell{CellKind::Error, 0, 2000, 0}, u"#NULL!"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Narrow(DisplayText(book, c.cell)), Narrow(c.expected));
}

}  // namespace
}  // namespace quillet::engine::numfmt
