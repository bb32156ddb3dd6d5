// Cells and string items of the plain forms are read straight from the XML; every
// other form goes through the general reading. Both must give the same workbook, or
// fail with the same message, whatever the part holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "automation/automation_error.h"
#include "automation/utf8.h"
#include "engine/xlsx/xlsx_parts.h"
#include "engine/xlsx/xlsx_reader.h"
#include "xlsx_test_fixtures.h"

namespace quillet::engine::formats {
namespace {

using namespace testing_support;

// The cells of every sheet (texts resolved), the shared texts and the kept formulas; or
// the message the reading failed with.
std::string ReadAs(const std::string& package, bool plain, size_t maxXmlDepth = 256) {
  // Apart from the two settings under test the limits keep their defaults, so a difference between
  // two results comes from the way the part was read.
  XlsxReadLimits limits;
  limits.plainContent = plain;
  limits.maxXmlDepth = maxXmlDepth;
  std::unique_ptr<Workbook> book;
  try {
    book = ReadXlsxWithLimits(package, limits);
  } catch (const automation::AutomationError& e) {
    // A failure becomes text as well, so one string comparison covers both outcomes. The dump of a
    // workbook cannot be mistaken for it, since its lines start with "text ", "row ", a space or a
    // digit.
    return std::string("failed: ") + e.what();
  }
  std::string out;
  // Texts are listed by index ahead of the cells, so a reading that stored them in another order,
  // or stored one too many, differs even where the cells resolve to equal strings.
  for (size_t i = 0; i < book->TextCount(); ++i)
    out += "text " + automation::ToUtf8(book->TextAt(uint32_t(i))) + "\n";
  for (const auto& sheet : book->sheets()) {
    for (const auto& row : sheet->rows()) {
      // The kept attributes bring their own leading space, as in " ht=\"20\"", and are joined to
      // the row number directly.
      out += "row " + std::to_string(row.index) + row.sourceAttributes + "\n";
      for (const auto& e : row.cells) {
        out += " " + std::to_string(e.column) + ":" + std::to_string(int(e.cell.kind)) + "/" +
               std::to_string(e.cell.style) + "=";
        // The brackets make white space at the ends of a text visible in a failure message.
        // std::to_string writes six decimals, so 1e-7 appears as 0.000000.
        out += e.cell.kind == CellKind::Text
                   ? "[" + automation::ToUtf8(book->TextAt(e.cell.text)) + "]"
                   : std::to_string(e.cell.number);
        out += "\n";
      }
    }
    // A key packs the row into the high 32 bits and the column into the low ones: B5 is 5 * 2^32 +
    // 2 = 21474836482.
    for (const auto& [key, f] : sheet->source().formulas) out += std::to_string(key) + f + "\n";
  }
  return out;
}

// Reads the package under the default limits and gives one cell of the first sheet. A cell of
// another kind yields a fixed phrase instead of a text lookup, so the caller's comparison fails
// and shows why.
std::string TextOf(const std::string& package, const char* ref) {
  auto book = ReadXlsx(package);
  int32_t row = 0, column = 0;
  EXPECT_TRUE(ParseCellReference(ref, row, column));
  // This refers into the book, which has to stay alive until the UTF-8 copy is made.
  const Cell& cell = book->sheets()[0]->At(row, column);
  return cell.kind == CellKind::Text ? automation::ToUtf8(book->TextAt(cell.text)) : "(not a text)";
}

// Binds the default namespace alone. Cells written with x: names leave that prefix undeclared in
// the sheet, and the cases still expect them to be read.
const std::string kNs = "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"";

// The rows go in as they are, so a case can hand over broken markup. The wrapper puts worksheet at
// depth 1, sheetData at 2 and the rows at 3, which the nesting test counts on.
std::string Sheet(const std::string& rows) {
  return "<?xml version=\"1.0\"?><worksheet " + kNs + "><sheetData>" + rows +
         "</sheetData></worksheet>";
}

TEST(PlainContent, ToolsFilesReadTheSameBothWays) {
  // openpyxl writes every text inline (<is><t>, with xml:space where white space needs
  // it, characters outside ASCII as references); LibreOffice writes shared strings.
  for (std::string file :
       {"plain_texts.xlsx", "lo/plain_texts.xlsx", "values.xlsx", "lo/values.xlsx", "preserve.xlsx",
        "handmade.xlsx", "handmade_stream.xlsx", "mac1904.xlsx"}) {
    const std::string bytes = FixtureBytes(file);
    // The general reading is the yardstick here; the plain one is held against it.
    const std::string general = ReadAs(bytes, false);
    // rfind with position 0 asks whether the string starts with "failed". Without this check two
    // readings that fail alike would pass the comparison below.
    EXPECT_EQ(general.rfind("failed", 0), std::string::npos) << file << ": " << general;
    EXPECT_EQ(ReadAs(bytes, true), general) << file;
  }
  // The texts are those given to openpyxl (tests/fixtures/xlsx_fixtures.py), read back
  // from both tools' files; Excel's escapes are decoded as Excel does (openpyxl writes
  // "_x0041_" as it stands, LibreOffice escapes its underscore).
  const std::vector<std::string> texts = {"a & b <c> \"d\" 'e'",
                                          "  spaced  ",
                                          "tab\tand\nbreak",
                                          "",
                                          "\xE4\xB8\xAD\xE6\x96\x87 \xE2\x88\x91 \xF0\x9F\x98\x80",
                                          std::string(300, 'x'),
                                          "1.5",
                                          " ",
                                          "end&#"};
  for (std::string file : {"plain_texts.xlsx", "lo/plain_texts.xlsx"}) {
    const std::string bytes = FixtureBytes(file);
    // The text with index i stands in row i + 1 of column A, so the first is A1 and the last,
    // index 8, is A9.
    for (size_t i = 0; i < texts.size(); ++i) {
      // Row 4 holds the escapes, where the two tools' files give different texts; it is checked
      // after the loop.
      if (i == 3) continue;
      EXPECT_EQ(TextOf(bytes, ("A" + std::to_string(i + 1)).c_str()), texts[i])
          << file << " row " << i + 1;
    }
  }
  // A bare _x0041_ decodes to "A", while one whose underscore was escaped comes back as the
  // characters _x0041_.
  EXPECT_EQ(TextOf(FixtureBytes("plain_texts.xlsx"), "A4"), "A and _x0041_");
  EXPECT_EQ(TextOf(FixtureBytes("lo/plain_texts.xlsx"), "A4"), "_x0041_ and _x0041_");
}

// Each case replaces the first sheet of a sound package and is read both ways. The two dumps must
// agree, and A1 is then compared with a text written out here, so that both ways being wrong alike
// is noticed too.
TEST(PlainContent, TrickyCellsReadTheSameBothWays) {
  struct Case {
    const char* what;
    // Cells other than A1 are there for the comparison of the two dumps; no expected value is
    // written for them.
    std::string rows;
    const char* a1;  // the text of A1 when the part reads, or nullptr
  };
  // Most cases continue this open row and close it themselves; the ones about prefixes and missing
  // row numbers bring their own.
  const std::string r = "<row r=\"1\">";
  // In the Excel escapes case _x000D_ gives a carriage return and _x0041_ an "A". _x005F_ gives an
  // underscore, and the x0042_ after it is not decoded a second time. _xD800_, half of a surrogate
  // pair, stays as written. In CDATA, &amp; keeps its five characters, whereas outside it becomes
  // "&".
  const std::vector<Case> cases = {
      {"references",
       r + "<c r=\"A1\" "
           "t=\"inlineStr\"><is><t>&lt;&amp;&gt;&quot;&apos;&#36827;&#x4E2D;&#128512;</t></is></"
           "c></row>",
       "<&>\"'\xE8\xBF\x9B\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"Excel escapes",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t>_x000D__x0041__x005F_x0042_ "
           "_xD800_</t></is></c></row>",
       "\rA_x0042_ _xD800_"},
      {"escapes of a str value", r + "<c r=\"A1\" t=\"str\"><v>_x0041_&amp;</v></c></row>", "A&"},
      {"CDATA",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t><![CDATA[<b>&amp;]]></t></is></c>"
           "<c r=\"B1\"><v><![CDATA[12]]></v></c></row>",
       "<b>&amp;"},
      {"CDATA after text",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t>a<![CDATA[b]]>c</t></is></c></row>", "abc"},
      {"a comment in the text",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t>a<!-- x -->b</t></is></c></row>", "ab"},
      {"xml:space",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">  a  </t></is></c>"
           "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space='preserve'> b </t></is></c></row>",
       "  a  "},
      {"rich runs",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>bold</t></r><r><t> plain</t></r>"
           "<rPh sb=\"0\" eb=\"1\"><t>no</t></rPh></is></c></row>",
       "bold plain"},
      {"phonetic run after the text",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t>ab</t><rPh><t>x</t></rPh></is></c></row>", "ab"},
      {"empty texts",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t></t></is></c><c r=\"B1\" "
           "t=\"inlineStr\"><is><t/></is></c>"
           "<c r=\"C1\" t=\"inlineStr\"><is/></c><c r=\"D1\" t=\"inlineStr\"><is></is></c>"
           "<c r=\"E1\"><v></v></c><c r=\"F1\"><v/></c></row>",
       ""},
      {"attributes in other orders",
       r + "<c t=\"inlineStr\" s=\"0\" r=\"A1\"><is><t>x</t></is></c>"
           "<c t=\"n\" r=\"B1\"><v>2</v></c></row>",
       "x"},
      {"white space between the elements",
       r + "<c r=\"A1\" t=\"inlineStr\">\n <is>\n  <t>x</t>\n </is>\n</c>"
           "<c r=\"B1\">\r\n\t<v>3</v> </c></row>",
       "x"},
      {"white space in the tags",
       r + "<c r=\"A1\" t=\"inlineStr\"><is ><t >x</t ></is ></c ><c r=\"B1\"><v>4</v ></c></row>",
       "x"},
      {"text beside the elements",
       r + "<c r=\"A1\" t=\"inlineStr\">stray<is><t>x</t></is>more</c></row>", "x"},
      {"an inline text whatever the type says",
       r + "<c r=\"A1\" t=\"s\"><is><t>x</t></is></c></row>", "x"},
      {"a value and an inline text",
       r + "<c r=\"A1\" t=\"inlineStr\"><v>1</v><is><t>second</t></is></c></row>", "second"},
      {"two texts in one item",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t>a</t><t>b</t></is></c></row>", "ab"},
      {"an element inside the value", r + "<c r=\"A1\" t=\"str\"><v>a<b>c</b>d</v></c></row>",
       "acd"},
      {"numbers, booleans, errors, dates, shared texts",
       r + "<c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><v> 1.5e3 </v></c><c r=\"C1\" "
           "t=\"b\"><v>true</v></c>"
           "<c r=\"D1\" t=\"e\"><v>#REF!</v></c><c r=\"E1\" t=\"d\"><v>2024-03-15T12:00:00</v></c>"
           "<c r=\"F1\" t=\"n\"><v>abc</v></c><c r=\"G1\" t=\"s\"><v></v></c></row>",
       "Hello World"},
      {"a formula", r + "<c r=\"A1\" t=\"str\"><f>\"a\"&amp;\"b\"</f><v>ab</v></c></row>", "ab"},
      {"prefixes",
       "<x:row r=\"1\"><x:c r=\"A1\" t=\"inlineStr\"><x:is><x:t>p</x:t></x:is></x:c>"
       "<x:c r=\"B1\"><x:v>5</x:v></x:c></x:row>",
       "p"},
      {"a child of another prefix",
       r + "<c r=\"A1\" t=\"inlineStr\"><x:is><x:t>q</x:t></x:is></c>"
           "<c r=\"B1\"><x:v>6</x:v></c></row>",
       "q"},
      {"a cell without a row number", "<row><c t=\"inlineStr\"><is><t>n</t></is></c></row>", "n"},
      // Faults: the same message both ways.
      {"an undefined entity", r + "<c r=\"A1\" t=\"inlineStr\"><is><t>a&bogus;</t></is></c></row>",
       nullptr},
      {"a reference to NUL", r + "<c r=\"A1\"><v>&#0;</v></c></row>", nullptr},
      {"a reference out of range",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t>&#x110000;</t></is></c></row>", nullptr},
      {"a reference unterminated", r + "<c r=\"A1\" t=\"inlineStr\"><is><t>&amp</t></is></c></row>",
       nullptr},
      {"a mismatched end tag", r + "<c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></d></row>",
       nullptr},
      {"a cell end tag cut short", r + "<c r=\"A1\"><v>1</v></c</row>", nullptr},
      {"the item's end tag missing", r + "<c r=\"A1\" t=\"inlineStr\"><is><t>x</t></c></row>",
       nullptr},
      {"the text's end tag mismatched",
       r + "<c r=\"A1\" t=\"inlineStr\"><is><t>x</s></is></c></row>", nullptr},
      {"a value cut short", r + "<c r=\"A1\"><v>12", nullptr},
      {"a text cut short", r + "<c r=\"A1\" t=\"inlineStr\"><is><t>ab", nullptr},
      {"a bad shared string index", r + "<c r=\"A1\" t=\"s\"><v>99</v></c></row>", nullptr},
      {"a bad cell reference", r + "<c r=\"1A\"><v>1</v></c></row>", nullptr},
  };
  // The package's own shared strings stay in place: index 0 is "Hello World", which the case with
  // t="s" resolves to, and index 99 lies past their end.
  const std::string book = FixtureBytes("handmade.xlsx");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string package = ReplacePart(book, "book/parts/data.xml", Sheet(c.rows));
    const std::string general = ReadAs(package, false);
    EXPECT_EQ(ReadAs(package, true), general);
    // An empty string is not the same as nullptr here: the case of empty texts has "" and must
    // read.
    if (c.a1) {
      // This has to stop the test, because TextOf does not catch the exception of a package that
      // fails to read.
      ASSERT_EQ(general.rfind("failed", 0), std::string::npos) << general;
      EXPECT_EQ(TextOf(package, "A1"), c.a1);
    } else {
      // Equal results alone would also hold if both ways accepted the fault, so the failure itself
      // is demanded.
      EXPECT_EQ(general.rfind("failed", 0), 0u) << general;
    }
  }
}

TEST(PlainContent, NestingLimitHoldsBothWays) {
  // Rows at depth 3 of the part: a cell's <v> opens the fifth element, <is><t> the sixth.
  const std::string book = FixtureBytes("handmade.xlsx");
  // The chain is worksheet, sheetData, row, c, v: five elements deep.
  const std::string value = ReplacePart(book, "book/parts/data.xml",
                                        Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>"));
  // Here it is worksheet, sheetData, row, c, is, t: six elements deep, one more than the plain
  // value.
  const std::string text =
      ReplacePart(book, "book/parts/data.xml",
                  Sheet("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>x</t></is></c></row>"));
  // The limits run from one below the depth of <v> to one above that of <t>, so both sides of each
  // boundary are tried.
  for (size_t depth : {size_t(4), size_t(5), size_t(6), size_t(7)}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    for (const std::string* package : {&value, &text}) {
      const std::string general = ReadAs(*package, false, depth);
      EXPECT_EQ(ReadAs(*package, true, depth), general);
    }
  }
  // The limit is inclusive: six nested elements are refused at 5 and read at 6. These two lines
  // also make sure that the loop above saw a failure and a success.
  EXPECT_EQ(ReadAs(text, false, 5).rfind("failed", 0), 0u);
  EXPECT_EQ(ReadAs(text, false, 6).rfind("failed", 0), std::string::npos);
}

TEST(PlainContent, SharedStringItemsReadTheSameBothWays) {
  // The root is left open, and each part built on it writes its own </sst>.
  const std::string sst = "<?xml version=\"1.0\"?><sst " + kNs + ">";
  // (The sheet reads shared texts up to the third.)
  const std::vector<std::string> parts = {
      sst +
          "<si><t>plain</t></si><si><t xml:space=\"preserve\"> sp </t></si><si>\n<t>ws</t>\n</si>"
          "<si><t>&#20013;&amp;_x0041_</t></si><si><t/></si><si/><si></si><si><t></t></si>"
          "<si><r><t>ri</t></r><r><t>ch</t></r></si><si><t>a</t><rPh><t>b</t></rPh></si>"
          "<si><t><![CDATA[cd]]></t></si><si><t xml:space='preserve'>q</t></si></sst>",
      "<?xml version=\"1.0\"?><x:sst "
      "xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
      "<x:si><x:t>p</x:t></x:si><x:si><t>other prefix</t></x:si><x:si><x:t>3</x:t></x:si></x:sst>",
      sst + "<si><t>ok</t></si><si><t>&nope;</t></si></sst>",
      sst + "<si><t>ok</t></si><si><t>x</t></sj></sst>",
      sst + "<si><t>ok</t></si><si><t>x</si></sst>",
  };
  // Only the strings part is exchanged below; the sheet keeps its cells, whose indexes then pick
  // texts from the new items.
  const std::string book = FixtureBytes("handmade.xlsx");
  for (size_t i = 0; i < parts.size(); ++i) {
    SCOPED_TRACE("part " + std::to_string(i));
    const std::string package = ReplacePart(book, "book/strings.xml", parts[i]);
    const std::string general = ReadAs(package, false);
    EXPECT_EQ(ReadAs(package, true), general);
    // Parts 0 and 1 are sound. From index 2 on they hold an undefined entity, a wrong end tag and
    // a missing one, and have to fail.
    EXPECT_EQ(general.rfind("failed", 0) == 0, i >= 2) << general;
  }
}

}  // namespace
}  // namespace quillet::engine::formats
