// Reading packages written by openpyxl, LibreOffice and by hand, and refusing damaged
// or hostile ones with Excel's error.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <tuple>

#include "automation/automation_error.h"
#include "automation/utf8.h"
#include "engine/numfmt/display_text.h"
#include "engine/xlsx/xlsx_writer.h"
#include "engine/xlsx/xlsx_parts.h"
#include "engine/xlsx/xlsx_reader.h"
#include "engine/xlsx/xlsx_writer.h"
#include "xlsx_test_fixtures.h"

namespace quillet::engine::formats {
namespace {

using namespace testing_support;

// One expected cell. The kind decides which of the other fields CheckCells looks at, and an Empty
// cell has neither number nor text compared.
struct Expected {
  const char* ref;
  CellKind kind;
  double number;          // Number, Boolean, Error
  const char* text;       // Text (UTF-8)
  const char* format;     // format code of the cell's style
  int formatId;           // -1: not checked (writers number custom formats differently)
};

// Looks a cell up by its A1 name. The result refers into the sheet, so the workbook must outlive
// it. The check is an EXPECT because a fatal gtest assertion cannot be used in a function that
// returns a value.
const Cell& CellAt(const Worksheet& sheet, const char* ref) {
  int32_t row = 0, column = 0;
  EXPECT_TRUE(ParseCellReference(ref, row, column)) << ref;
  return sheet.At(row, column);
}

// Values and kinds; with checkFormats also the format codes and ids (another writer may
// spell the same format differently: LibreOffice writes "yyyy\-mm\-dd" as a custom one).
void CheckCells(const Workbook& book, const Worksheet& sheet, const std::vector<Expected>& cases,
                const std::string& file, bool checkFormats = true) {
  for (const auto& c : cases) {
    const Cell& cell = CellAt(sheet, c.ref);
    // Every message of this round then names the file and the cell, which the shared table of
    // cases would otherwise hide.
    SCOPED_TRACE(file + " " + c.ref);
    EXPECT_EQ(cell.kind, c.kind);
    if (c.kind == CellKind::Text) {
      // The index of a text means something for text cells alone. Where the kind is wrong the line
      // above has already reported it, and the lookup is skipped.
      if (cell.kind == CellKind::Text) {
        EXPECT_EQ(automation::ToUtf8(book.TextAt(cell.text)), c.text);
      }
    } else if (c.kind != CellKind::Empty) {
      // The tolerance is relative but does not drop below 1e-9. For 45366 it is about 0.000045,
      // enough to tell times apart to a few seconds; for 1e-7 it is 1e-9.
      EXPECT_NEAR(double{cell.number}, double{c.number}, 1e-9 * std::max(1.0, std::fabs(c.number)));
    }
    // Guards the two lookups below, which index the styles without a check. It runs even when
    // formats are not compared, so a cell with a style out of range is found in every file.
    ASSERT_LT(cell.style, book.styles().size());
    if (!checkFormats) continue;
    EXPECT_EQ(automation::ToUtf8(book.styles()[cell.style].formatCode), c.format);
    // The id is compared apart from the code, since custom formats get whatever number the writing
    // program chose.
    if (c.formatId >= 0) {
      EXPECT_EQ(book.styles()[cell.style].numberFormatId, uint32_t(c.formatId));
    }
  }
}

// In the 1900 date system 2024-01-01 is serial 45292; 74 days later (31 + 29 + 14) is March 15,
// 45366. Fractions added to it are times of day.
const double kMarch15 = 45366;  // 2024-03-15

// The first sheet as it should come out of values.xlsx, its LibreOffice counterpart and
// zip64.xlsx. B5 is absent because its formula has a stored result in one file and not in the
// other. H10 has a style and no value, "001" must stay a text, and the spaces around "spaced" must
// survive.
const std::vector<Expected> kValues = {
    {"B3", CellKind::Text, 0, "text", "General", 0},
    {"C3", CellKind::Number, 42, "", "General", 0},
    {"D3", CellKind::Number, 3.25, "", "General", 0},
    {"E3", CellKind::Boolean, 1, "", "General", 0},
    {"F3", CellKind::Error, 2042, "", "General", 0},
    {"G3", CellKind::Error, 2007, "", "General", 0},
    {"B4", CellKind::Text, 0, "\xE4\xB8\xAD\xE6\x96\x87\xE6\x96\x87\xE6\x9C\xAC", "General", 0},
    {"C4", CellKind::Number, kMarch15, "", "yyyy-mm-dd", -1},
    {"D4", CellKind::Number, kMarch15, "", "m/d/yyyy", 14},  // shown as Excel shows id 14
    {"E4", CellKind::Number, kMarch15 + 9.5 / 24, "", "h:mm:ss", 21},
    {"F4", CellKind::Number, 0.5, "", "0.00%", 10},
    {"G4", CellKind::Number, 1234.5, "", "#,##0.00", 4},
    {"C5", CellKind::Boolean, 0, "", "General", 0},
    {"D5", CellKind::Number, -0.1, "", "General", 0},
    {"E5", CellKind::Number, 1e-7, "", "General", 0},
    {"B6", CellKind::Text, 0, "001", "General", 0},
    {"C6", CellKind::Text, 0, "  spaced  ", "General", 0},
    {"H10", CellKind::Empty, 0, "", "General", 0},
};

// Number texts of cells: whole numbers, the sign of zero, the longest whole numbers read
// exactly and those past them (rounded to the nearest double), and texts that are no number.
TEST(XlsxRead, NumberTextsOfCells) {
  // The value counts only where the text is a number.
  struct Case {
    const char* text;
    bool number;
    double value;
  };
  // 9007199254740993 is 2^53 + 1, halfway between two doubles, and goes to the even one, ...992.
  // Near 12345678901234567890 doubles lie 2048 apart, and ...7168 is the closest. A plus sign
  // before a minus is accepted while two minus signs are not, and 1e999 is refused because it
  // exceeds the range of a double.
  const Case cases[] = {
      {"0", true, 0.0},
      {"-0", true, -0.0},
      {"+7", true, 7.0},
      {" 42\n", true, 42.0},
      {"007", true, 7.0},
      {"-783474", true, -783474.0},
      {"999999999999999", true, 999999999999999.0},
      {"-123456789012345", true, -123456789012345.0},
      {"9007199254740993", true, 9007199254740992.0},
      {"12345678901234567890", true, 12345678901234567168.0},
      {"271451.7392119784", true, 271451.7392119784},
      {"-1e3", true, -1000.0},
      {"+-5", true, -5.0},
      {"", false, 0},
      {"-", false, 0},
      {"+", false, 0},
      {"12a", false, 0},
      {"--1", false, 0},
      {"1 2", false, 0},
      {"1e999", false, 0},
  };
  for (const Case& c : cases) {
    // The starting value is none of the expected results, so a parse that reports success without
    // storing anything is caught.
    double value = 12345;
    ASSERT_EQ(ParseNumber(c.text, value), c.number) << c.text;
    if (!c.number) continue;
    // Equality is exact here, unlike in CheckCells, because the point is rounding to the nearest
    // double.
    EXPECT_EQ(value, c.value) << c.text;
    // -0.0 == 0.0 holds in C++, so the sign of zero needs a comparison of its own.
    EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
  }
}

TEST(XlsxRead, ValuesKindsAndFormatsFromOpenpyxlAndLibreOffice) {
  for (std::string file : {"values.xlsx", "lo/values.xlsx"}) {
    auto book = ReadXlsx(FixtureBytes(file));
    // Later lines index both sheets, so a wrong count ends the test here.
    ASSERT_EQ(book->sheets().size(), 2u) << file;
    const Worksheet& sheet = *book->sheets()[0];
    EXPECT_EQ(sheet.name(), u"Data");
    EXPECT_EQ(book->sheets()[1]->name(), u"\u4E2D\u6587\u8868");
    // The index counts from zero: the second sheet is the active one.
    EXPECT_EQ(book->activeSheet(), 1) << file;
    // Formats are compared for openpyxl's file alone, as LibreOffice spells some of them
    // differently.
    CheckCells(*book, sheet, kValues, file, file == "values.xlsx");
    // H10 is Empty in the table of values, and its style is all that shows the cell was stored.
    EXPECT_NE(CellAt(sheet, "H10").style, 0u) << "a cell with only a style is kept";
    int32_t r1, c1, r2, c2;
    ASSERT_TRUE(sheet.UsedBounds(r1, c1, r2, c2));
    // The order is first row, first column, last row, last column: B3 to H10. The last corner
    // comes from H10, so a cell with only a style counts as used.
    EXPECT_EQ(std::vector<int32_t>({r1, c1, r2, c2}), std::vector<int32_t>({3, 2, 10, 8})) << file;
    // Filling the sheet while reading must not look like a change made by a user of the workbook.
    EXPECT_FALSE(sheet.modified());
    // The formula is kept for saving; LibreOffice also stored its result.
    uint64_t b5 = (uint64_t(5) << 32) | 2;
    // The key is row 5 in the high half and column 2 in the low half. The count is asserted first
    // because at() throws on a missing key.
    ASSERT_EQ(sheet.source().formulas.count(b5), 1u) << file;
    // A substring is enough: what is kept may carry markup around the formula that differs between
    // the two programs.
    EXPECT_NE(sheet.source().formulas.at(b5).find("C3*2"), std::string::npos);
    if (file == "lo/values.xlsx") {
      EXPECT_EQ(CellAt(sheet, "B5").kind, CellKind::Number);
      // C3 holds 42, so C3*2 gives 84. The number is the one stored in the file.
      EXPECT_EQ(double{CellAt(sheet, "B5").number}, 84);
    }
  }
}

TEST(XlsxRead, BuiltinShortDatesDisplayAsExcelShowsThem) {
  // openpyxl names id 14 "mm-dd-yy" and id 22 "m/d/yy h:mm"; Excel shows 3/15/2024.
  for (std::string file : {"values.xlsx", "lo/values.xlsx"}) {
    auto book = ReadXlsx(FixtureBytes(file));
    // This goes the whole way from the file through the cell's style to the displayed text.
    EXPECT_EQ(automation::ToUtf8(numfmt::DisplayText(*book, CellAt(*book->sheets()[0], "D4"))), "3/15/2024") << file;
  }
  // Half a day added to the serial is noon, so the time part has to read 12:00.
  EXPECT_EQ(numfmt::FormatNumber(kMarch15 + 0.5, numfmt::BuiltinFormatCode(22)), u"3/15/2024 12:00");
}

TEST(XlsxRead, Zip64Records) {
  // zip64.xlsx has zip64 sizes and offsets in every directory entry; with the classic
  // end record saturated as well, the reader has to follow the zip64 end record.
  std::string zip64 = FixtureBytes("zip64.xlsx");
  std::string saturated = zip64;
  // The search runs from the back because the end record closes the archive, and the same four
  // bytes might turn up earlier within compressed data.
  size_t end = saturated.rfind(std::string("PK\5\6", 4));
  ASSERT_NE(end, std::string::npos);
  // Offsets 8 to 19 of the end record are two counts of two bytes and two fields of four. Filled
  // with 0xFF they tell a reader that the real values are in the zip64 record.
  for (size_t i = end + 8; i < end + 20; ++i) saturated[i] = '\xFF';  // counts, size, offset
  // The untouched file tests the zip64 fields of the directory entries; the saturated one adds the
  // search for the zip64 end record.
  for (const std::string* bytes : {&zip64, &saturated}) {
    auto book = ReadXlsx(*bytes);
    CheckCells(*book, *book->sheets()[0], kValues, "zip64.xlsx");
  }
}

// Everything a read gives: sheets, rows, cells (texts resolved) and kept formulas.
std::string Describe(const Workbook& book) {
  // The active sheet, sheet names and part names go in too, so two equal descriptions agree on the
  // structure of the workbook and not just on its cells.
  std::string out = std::to_string(book.activeSheet()) + "\n";
  for (const auto& sheet : book.sheets()) {
    out += automation::ToUtf8(sheet->name()) + " " + sheet->source().partName + "\n";
    for (const auto& row : sheet->rows()) {
      out += "row " + std::to_string(row.index) + row.sourceAttributes + "\n";
      for (const auto& e : row.cells) {
        out += " " + std::to_string(e.column) + ":" + std::to_string(int(e.cell.kind)) + "/" +
               std::to_string(e.cell.style) + "=";
        // Text numbers are resolved here, so two books that number their texts differently
        // describe alike; a test that cares about the numbers compares them itself.
        out += e.cell.kind == CellKind::Text ? automation::ToUtf8(book.TextAt(e.cell.text)) : std::to_string(e.cell.number);
      }
      out += "\n";
    }
    for (const auto& [key, f] : sheet->source().formulas) out += std::to_string(key) + f + "\n";
  }
  return out;
}

TEST(XlsxRead, SheetsReadInPiecesReadAsWhole) {
  // Small pieces make every sheet go through the piecewise reader; a save after a change
  // shows that what it noted for the writer is the same too.
  for (std::string file : {"values.xlsx", "lo/values.xlsx", "preserve.xlsx", "handmade.xlsx", "mac1904.xlsx"}) {
    std::string bytes = FixtureBytes(file);
    auto whole = ReadXlsx(bytes);
    // Taken before the change below, which would otherwise be part of the expected description.
    std::string expected = Describe(*whole);
    // The fields are kind, style, number and text index: A1 becomes the number 5 with style 0. The
    // change makes the sheet a modified one, so the save has to work from what the reader noted.
    whole->sheets()[0]->Set(1, 1, Cell{CellKind::Number, 0, 5, 0});
    std::string savedWhole = WriteXlsx(*whole);
    // 16 bytes is shorter than many tags, so tags are split between pieces; 61 and 333 put the
    // cuts at uneven places, and 4096 takes in many elements at once.
    for (size_t piece : {size_t(16), size_t(61), size_t(333), size_t(4096)}) {
      XlsxReadLimits limits;
      limits.sheetPiece = piece;
      auto pieces = ReadXlsxWithLimits(bytes, limits);
      EXPECT_EQ(Describe(*pieces), expected) << file << " in pieces of " << piece;
      pieces->sheets()[0]->Set(1, 1, Cell{CellKind::Number, 0, 5, 0});
      // The saved packages are compared byte for byte, which requires the writer to give the same
      // output for the same workbook.
      EXPECT_EQ(WriteXlsx(*pieces), savedWhole) << file << " in pieces of " << piece;
    }
  }
}

TEST(XlsxRead, AgreesWithOpenpyxlOnSheetsAndUsedCells) {
  // (openpyxl cannot open handmade.xlsx: it follows the dangling drawing link.)
  for (std::string file : {"values.xlsx", "lo/values.xlsx", "preserve.xlsx"}) {
    // The same file is read by openpyxl, and its dump serves as an independent answer.
    Dump dump = OpenpyxlDump(FixtureDir() + "/" + file);
    ASSERT_TRUE(dump.ok) << file;
    auto book = ReadXlsx(FixtureBytes(file));
    // The loops below index both lists by the same number, so their lengths must agree first.
    ASSERT_EQ(book->sheets().size(), dump.sheetNames.size()) << file;
    EXPECT_EQ(book->activeSheet(), dump.active) << file;
    for (size_t i = 0; i < dump.sheetNames.size(); ++i)
      EXPECT_EQ(automation::ToUtf8(book->sheets()[i]->name()), dump.sheetNames[i]) << file;
    for (const auto& [key, cell] : dump.cells) {
      if (cell.value == "None") continue;  // openpyxl lists styled cells of merged areas too
      // Dump keys have the form "Data!B3", with the sheet's name before the mark and the cell
      // after it.
      std::string sheetName = key.substr(0, key.find('!'));
      std::string ref = key.substr(key.find('!') + 1);
      for (const auto& sheet : book->sheets()) {
        // Cells are matched to sheets by name and not by position; names and their order were
        // compared above.
        if (automation::ToUtf8(sheet->name()) != sheetName) continue;
        const Cell& ours = CellAt(*sheet, ref.c_str());
        SCOPED_TRACE(file + " " + key + " " + cell.value);
        if (cell.type == "s") {
          ASSERT_EQ(ours.kind, CellKind::Text);
          // The dump gives texts in single quotes, so ours is wrapped the same way before
          // comparing.
          EXPECT_EQ("'" + automation::ToUtf8(book->TextAt(ours.text)) + "'", cell.value);
        } else if (cell.type == "b") {
          ASSERT_EQ(ours.kind, CellKind::Boolean);
          // The dump spells booleans as Python does, with a capital letter.
          EXPECT_EQ(ours.number != 0 ? "True" : "False", cell.value);
        } else if (cell.type == "e") {
          // For errors, numbers and dates the kind alone is compared; a date is a Number here, as
          // it is stored as a serial.
          EXPECT_EQ(ours.kind, CellKind::Error);
        } else if (cell.type == "n" || cell.type == "d") {
          EXPECT_EQ(ours.kind, CellKind::Number);
        }
        // openpyxl gives built-in ids the names packages use for them ("mm-dd-yy" for 14).
        const CellStyle& style = book->styles()[ours.style];
        // Ids below 164 belong to the built-in formats, for which the package spelling is looked
        // up. Where there is none, the result is empty and the style's own code is compared
        // instead.
        const std::u16string packageName = style.numberFormatId < 164 ? numfmt::PackageFormatCode(style.numberFormatId) : u"";
        EXPECT_EQ(automation::ToUtf8(packageName.empty() ? style.formatCode : packageName), cell.numberFormat);
      }
    }
  }
}

TEST(XlsxRead, HandWrittenPackages) {
  // Besides values these cover entities, CDATA-like characters, an inline text and a date kept as
  // a plain serial. kMarch15 + 0.5 is noon, although the cell's format is General.
  const std::vector<Expected> cases = {
      {"A1", CellKind::Text, 0, "Hello World", "General", 0},
      {"B1", CellKind::Text, 0, "a & b <c> \xE4\xB8\xAD\xE6\x96\x87", "General", 0},
      {"C1", CellKind::Text, 0, "x<y", "General", 0},
      {"E1", CellKind::Text, 0, "inline", "General", 0},
      {"A2", CellKind::Number, 1.5, "", "General", 0},
      {"B2", CellKind::Boolean, 1, "", "General", 0},
      {"C2", CellKind::Error, 2023, "", "General", 0},
      {"D2", CellKind::Text, 0, "abcd", "General", 0},
      {"E2", CellKind::Number, 3, "", "General", 0},
      {"A3", CellKind::Number, kMarch15 + 0.5, "", "General", 0},
  };
  // Both packages must give the same workbook, however their archive entries were written.
  for (std::string file : {"handmade.xlsx", "handmade_stream.xlsx"}) {
    auto book = ReadXlsx(FixtureBytes(file));
    ASSERT_EQ(book->sheets().size(), 2u);
    // The name is written with an entity in the XML and has to arrive decoded.
    EXPECT_EQ(book->sheets()[0]->name(), u"Mixed & more");
    EXPECT_EQ(book->sheets()[1]->name(), u"Prefixed");
    EXPECT_EQ(book->activeSheet(), 1);
    CheckCells(*book, *book->sheets()[0], cases, file);
    // The row's number is taken out and the remaining attributes are kept as text, leading space
    // included, in the order they stood.
    EXPECT_EQ(book->sheets()[0]->rows()[0].sourceAttributes, " ht=\"20\" customHeight=\"1\"");
    // The name is the resolved one within the package, with no leading slash and independent of
    // the usual xl/ folder.
    EXPECT_EQ(book->sheets()[0]->source().partName, "book/parts/data.xml");
    // The second sheet writes its elements with a namespace prefix; a cell found at B2 shows that
    // the prefix was no obstacle.
    EXPECT_EQ(double{CellAt(*book->sheets()[1], "B2").number}, 10);
  }
}

// The body is placed in the sheet unescaped, so tests can pass markup that is broken on purpose.
std::string SheetWith(const std::string& body) {
  return "<?xml version=\"1.0\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData>" + body + "</sheetData></worksheet>";
}

// Quirks of some producers that Excel repairs on opening: they open as the repair has
// them, and the package saved again is a sound one.
TEST(XlsxRead, ProducerQuirksOpenAsExcelRepairsThem) {
  const std::string good = FixtureBytes("handmade.xlsx");
  zip::ZipArchive archive(good);
  zip::ZipWriter dosNames;  // every part name written with '\'
  // Contents are copied unchanged and the names alone are altered, so a failure can only come from
  // the separators.
  for (const auto& e : archive.entries()) {
    std::string name = e.name;
    std::replace(name.begin(), name.end(), '/', '\\');
    dosNames.Add(name, archive.Extract(e));
  }
  const std::string sheet = "book/parts/data.xml";
  // A1 has an empty style attribute, B1 and C1 claim a shared string without giving an index, and
  // D1 is an ordinary shared string that shows the rest of the row is still read.
  const std::string quirkyCells = ReplacePart(
      good, sheet,
      SheetWith("<row r=\"1\"><c r=\"A1\" s=\"\"><v>5</v></c><c r=\"B1\" t=\"s\"/>"
                "<c r=\"C1\" t=\"s\"><v></v></c><c r=\"D1\" t=\"s\"><v>0</v></c></row>"));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {{"part names with backslashes", dosNames.Finish()},
                        {"empty style, shared strings without index", quirkyCells}};
  for (const auto& c : cases) {
    std::unique_ptr<Workbook> book;
    // An exception is turned into a failure that names the case, and the loop goes on to the next
    // one.
    try {
      book = ReadXlsx(c.bytes);
    } catch (const automation::AutomationError& e) {
      ADD_FAILURE() << c.what << ": " << e.what();
      continue;
    }
    ASSERT_EQ(book->sheets().size(), 2u) << c.what;
    const Worksheet& first = *book->sheets()[0];
    // Saving follows directly after reading, with no change made, so the names checked below are
    // those the writer gives to parts it took over.
    const std::string saved = WriteXlsx(*book);
    const zip::ZipArchive savedArchive(saved);
    for (const auto& e : savedArchive.entries())
      EXPECT_EQ(e.name.find('\\'), std::string::npos) << c.what << ": " << e.name;
    auto again = ReadXlsx(saved);
    EXPECT_EQ(again->sheets().size(), 2u) << c.what;
    // The cases are told apart by their bytes. An empty style falls back to style 0, and a shared
    // string cell without an index becomes an Empty cell, not an error.
    if (c.bytes == quirkyCells) {
      EXPECT_EQ(CellAt(first, "A1").kind, CellKind::Number);
      EXPECT_EQ(double{CellAt(first, "A1").number}, 5);
      EXPECT_EQ(CellAt(first, "A1").style, 0u);
      EXPECT_EQ(CellAt(first, "B1").kind, CellKind::Empty);
      EXPECT_EQ(CellAt(first, "C1").kind, CellKind::Empty);
      EXPECT_EQ(automation::ToUtf8(book->TextAt(CellAt(first, "D1").text)), "Hello World");
    } else {
      // With the names repaired, the sheet and its shared strings are both found, or this text
      // could not be resolved.
      EXPECT_EQ(automation::ToUtf8(book->TextAt(CellAt(first, "A1").text)), "Hello World");
    }
  }
}

TEST(XlsxRead, RefusesDamagedAndHostileInputQuickly) {
  const std::string good = FixtureBytes("handmade.xlsx");
  const std::string sheet = "book/parts/data.xml";
  // The seed is fixed, so the noise is the same on every run and a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (auto& c : noise) c = static_cast<char>(random());
  // 50000 elements are opened and none is closed. A reader that recursed without a limit would run
  // out of stack here before it noticed the missing end tags.
  std::string deep = "<worksheet>";
  for (int i = 0; i < 50000; ++i) deep += "<a>";
  zip::ZipWriter bombWriter;
  // 64u << 20 is 67108864, so 64 MiB of spaces follow a valid sheet. They compress to very little,
  // which makes the part small in the package and large once inflated.
  std::string bombSheet = SheetWith("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>") + std::string(64u << 20, ' ');
  struct Case { const char* what; std::string bytes; };
  // Cutting the package to two thirds removes the directory at its end. Row 1048577 is one past
  // 2^20 rows, and XFE is the column after XFD. In the last case the 19 characters of
  // "parts/../second.xml" are replaced, so both sheets of the workbook point at data.xml.
  const Case cases[] = {
      {"empty", ""},
      {"random bytes", noise},
      {"random bytes after a zip signature", "PK\3\4" + noise},
      {"text file", "a,b,c\r\n1,2,3\r\n"},
      {"truncated package", good.substr(0, good.size() * 2 / 3)},
      {"no workbook part", ReplacePart(ReplacePart(good, "book/main.xml", std::nullopt), "_rels/.rels", std::nullopt)},
      {"missing sheet part", ReplacePart(good, sheet, std::nullopt)},
      {"workbook without sheets", ReplacePart(good, "book/main.xml", std::string("<workbook/>"))},
      {"entity bomb", ReplacePart(good, sheet,
                                  "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
                                  "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\"><!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]>"
                                  "<worksheet><sheetData><row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>&c;</t>"
                                  "</is></c></row></sheetData></worksheet>")},
      {"external entity", ReplacePart(good, "book/strings.xml",
                                      "<!DOCTYPE sst [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><sst><si><t>&x;"
                                      "</t></si></sst>")},
      {"undefined entity", ReplacePart(good, sheet, SheetWith("<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>"
                                                              "&x;</t></is></c></row>"))},
      {"deep nesting", ReplacePart(good, sheet, deep)},
      {"malformed sheet", ReplacePart(good, sheet, SheetWith("<row r=\"1\"><c r=\"A1\"><v>1</c></row>"))},
      {"shared string out of range", ReplacePart(good, sheet, SheetWith("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>99</v>"
                                                                        "</c></row>"))},
      {"column beyond XFD", ReplacePart(good, sheet, SheetWith("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"))},
      {"row beyond the sheet", ReplacePart(good, sheet, SheetWith("<row r=\"1048577\"><c><v>1</v></c></row>"))},
      {"zip bomb", ReplacePart(good, sheet, bombSheet)},
      {"two sheets on one part", ReplacePart(good, "book/_rels/main.xml.rels",
                                             PartText(good, "book/_rels/main.xml.rels").replace(
                                                 PartText(good, "book/_rels/main.xml.rels").find("parts/../second.xml"),
                                                 19, "/book/parts/data.xml"))},
  };
  for (const auto& c : cases) {
    auto start = std::chrono::steady_clock::now();
    try {
      ReadXlsx(c.bytes);
      // Reached only when nothing was thrown, which is the failure this test looks for.
      ADD_FAILURE() << c.what << " was read";
    } catch (const automation::AutomationError& e) {
      // Every kind of damage has to end in the same pair of codes. The casts to unsigned are
      // needed because both constants lie above the range of a signed 32-bit integer.
      EXPECT_EQ(static_cast<uint32_t>(e.scode()), 0x800A03ECu) << c.what;
      EXPECT_EQ(static_cast<uint32_t>(e.hresult()), 0x80020009u) << c.what;
    }
    // A hang guard, not a speed target: each refusal takes milliseconds.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.what;
  }
}

TEST(XlsxRead, MutatedPartsFailCleanlyOrRead) {
  // A package and the parts of it that are damaged in turn.
  struct Source { const char* file; std::vector<std::string> parts; };
  const Source sources[] = {
      {"handmade.xlsx", {"book/parts/data.xml", "book/strings.xml", "book/main.xml", "book/_rels/main.xml.rels",
                         "book/second.xml", "_rels/.rels"}},
      {"preserve.xlsx", {"xl/styles.xml", "[Content_Types].xml", "xl/workbook.xml", "xl/worksheets/sheet1.xml",
                         "xl/worksheets/_rels/sheet1.xml.rels", "xl/tables/table1.xml"}},
  };
  // A fixed seed keeps the sequence of damage the same from run to run, so a failing round can be
  // reproduced.
  std::mt19937 random(42);
  for (const auto& source : sources) {
    const std::string good = FixtureBytes(source.file);
    zip::ZipArchive archive(good);
    int read = 0;
    for (int round = 0; round < 400; ++round) {
      // The parts take turns by round number: with six parts, 400 rounds give each of them 66 or
      // 67 mutations.
      const std::string& part = source.parts[round % source.parts.size()];
      std::string text = archive.Extract(*archive.Find(part));
      int edits = 1 + static_cast<int>(random() % 4);
      for (int i = 0; i < edits; ++i) {
        // The text must not be empty here, as the remainder by zero is undefined; the last line of
        // this loop sees to that for the next edit.
        size_t at = random() % text.size();
        // One edit overwrites a character with one of twelve that matter to XML, one removes up to
        // 15 characters, and one copies up to 23 from elsewhere in the part. erase and substr stop
        // at the end of the string by themselves.
        switch (random() % 3) {
          case 0: text[at] = "<>&\"'=/ x0;#"[random() % 12]; break;
          case 1: text.erase(at, random() % 16); break;
          default: text.insert(at, text.substr(random() % text.size(), random() % 24)); break;
        }
        if (text.empty()) text = "<";
      }
      try {
        XlsxReadLimits limits;
        // Odd rounds use pieces of 41 to 89 bytes: round 1 gives 41, round 49 gives 89 and round
        // 51 is back at 41.
        if (round % 2) limits.sheetPiece = 40 + round % 50;  // the piecewise reader too
        auto book = ReadXlsxWithLimits(ReplacePart(good, part, text), limits);
        // Counted as soon as the read succeeds, whatever becomes of the save.
        ++read;
        // Whatever was read can be changed (a cell and its header, a new style, a new
        // active sheet) and saved again, and our save reads back.
        uint32_t style = book->StyleForFormat(0, u"0.0000");
        for (auto& sheet : book->sheets()) {
          sheet->Set(1, 1, Cell{CellKind::Number, style, 1.0 * round, 0});
          // F2 gets a text that was just added to the workbook's texts, so the save has to write a
          // string the package did not have.
          sheet->Set(2, 6, Cell{CellKind::Text, 0, 0, book->InternText(u"header")});
        }
        // The new sheet has no part in the package it was read from, so the writer has to create
        // one along with its relationship.
        book->sheets().push_back(std::make_unique<Worksheet>(u"Added"));
        book->SetActiveSheet(static_cast<int>(book->sheets().size()) - 1);
        std::string saved = WriteXlsx(*book);
        std::unique_ptr<Workbook> again;
        // This inner handler is needed: without it the outer one would take an unreadable save for
        // an ordinary refusal of damaged input, as both throw the same type.
        try {
          again = ReadXlsx(saved);
        } catch (const automation::AutomationError& e) {
          ADD_FAILURE() << "our own save of a mutated " << part << " is unreadable: " << e.what();
          continue;
        }
        // Column A of row 1 was set in every sheet, and the round number makes the value specific
        // to this save.
        EXPECT_EQ(double{again->sheets()[0]->At(1, 1).number}, 1.0 * round);
        EXPECT_EQ(again->sheets().back()->name(), u"Added");
      } catch (const automation::AutomationError& e) {
        // Refusing is a valid outcome for a mutated part, provided it comes as this error. Another
        // type of exception is not caught and fails the test.
        EXPECT_EQ(static_cast<uint32_t>(e.scode()), 0x800A03ECu);
      }
    }
    EXPECT_GT(read, 0) << source.file;  // some mutations (inside texts) leave a readable package
  }
}

TEST(XlsxRead, CellsOutOfOrderArePlacedAndTheLastOfTwoWins) {
  const std::string good = FixtureBytes("handmade.xlsx");
  auto read = [&](const std::string& sheetData) {
    return ReadXlsx(ReplacePart(good, "book/parts/data.xml", SheetWith(sheetData)));
  };
  // Row 5 appears twice with row 2 between them, its cells run backwards, and C5 is given first as
  // 3 and later as 4.
  auto book = read("<row r=\"5\" ht=\"30\"><c r=\"C5\"><v>3</v></c><c r=\"A5\"><v>1</v></c></row>"
                   "<row r=\"2\"><c r=\"B2\"><v>2</v></c></row>"
                   "<row r=\"5\"><c r=\"C5\"><v>4</v></c></row>");
  const Worksheet& sheet = *book->sheets()[0];
  // The two parts of row 5 have been joined, and the rows stand in rising order whatever their
  // order in the file.
  ASSERT_EQ(sheet.rows().size(), 2u);
  EXPECT_EQ(sheet.rows()[0].index, 2);
  EXPECT_EQ(sheet.rows()[1].index, 5);
  // The second row 5 has no attributes, and that does not clear those of the first.
  EXPECT_EQ(sheet.rows()[1].sourceAttributes, " ht=\"30\"");
  EXPECT_EQ(double{CellAt(sheet, "A5").number}, 1);
  EXPECT_EQ(double{CellAt(sheet, "B2").number}, 2);
  EXPECT_EQ(double{CellAt(sheet, "C5").number}, 4);
  // A5 and C5: the repeated C5 replaced the earlier cell and did not add a third.
  ASSERT_EQ(sheet.rows()[1].cells.size(), 2u);
  // Sorting and joining are part of the reading and do not mark the sheet as changed.
  EXPECT_FALSE(sheet.modified());

  // Rows in falling order, many of them: placed in n log n, not by one insertion each.
  std::string falling;
  // Each row is a single cell without a reference, which lands in column A and holds its row's
  // number, so a misplaced row can be recognised by its value.
  for (int r = 200000; r >= 1; --r) falling += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r) + "</v></c></row>";
  auto start = std::chrono::steady_clock::now();
  auto many = read(falling);
  XlsxReadLimits small;
  small.sheetPiece = 4096;
  // The same rows in pieces of 4096 bytes, where the falling order also runs across the borders
  // between pieces.
  auto inPieces = ReadXlsxWithLimits(ReplacePart(good, "book/parts/data.xml", SheetWith(falling)), small);
  EXPECT_EQ(inPieces->sheets()[0]->rows().size(), 200000u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // a hang guard
  ASSERT_EQ(many->sheets()[0]->rows().size(), 200000u);
  // A row from the middle: its value equals its number only if the sorting kept cells with their
  // rows.
  EXPECT_EQ(double{CellAt(*many->sheets()[0], "A123456").number}, 123456);
}

TEST(XlsxRead, LargeSheetsReadInRunsReadAsInOrder) {
  // Thousands of rows in small pieces are parsed as many runs at once; rows that lack
  // their number, formulas, inline texts and rows out of order among them must come out
  // as one reading in order gives them, text numbers included.
  std::string rows;
  for (int r = 1; r <= 3000; ++r) {
    // Rows 5, 102, 199 and so on lack their number and have to take the one after the row before.
    // When such a row starts a run, that number is known only from the run ahead of it.
    const bool numbered = r % 97 != 5;
    rows += numbered ? "<row r=\"" + std::to_string(r) + "\">" : std::string("<row>");
    // The cell has no reference and takes the first column. Each text is different, so the order
    // in which texts are numbered can be compared.
    rows += "<c t=\"inlineStr\"><is><t>text " + std::to_string(r) + "</t></is></c>";
    rows += "<c r=\"C" + std::to_string(r) + "\"><v>" + std::to_string(r * 0.25) + "</v></c>";
    // Every 250th row adds a formula with a stored text as its result, which tests both the kept
    // formulas and the texts that come from values.
    if (r % 250 == 0) rows += "<c r=\"D" + std::to_string(r) + "\" t=\"str\"><f>A1&amp;\"x\"</f><v>f" + std::to_string(r) + "</v></c>";
    rows += "</row>";
    // After row 700 comes a second row 400 with a cell in E, and likewise after 1400, 2100 and
    // 2800. The row that follows is numbered in each instance, so no row has to count on from one
    // that is out of order.
    if (r % 700 == 0) rows += "<row r=\"" + std::to_string(r - 300) + "\"><c r=\"E" + std::to_string(r - 300) + "\"><v>7</v></c></row>";
  }
  rows += "<row r=\"4000\"><c r=\"A4000\" t=\"e\"><v>#N/A</v></c></row>";
  const std::string package = ReplacePart(FixtureBytes("handmade.xlsx"), "book/parts/data.xml", SheetWith(rows));
  // Describe resolves the texts and would hide a different numbering, so the raw text numbers are
  // collected here.
  auto texts = [](const Workbook& book) {
    std::string out;
    for (const auto& row : book.sheets()[0]->rows())
      for (const auto& e : row.cells)
        if (e.cell.kind == CellKind::Text) out += std::to_string(e.cell.text) + " ";
    return out;
  };
  auto whole = ReadXlsx(package);
  // Row 4000 was appended after a gap, and finding it last shows that the sheet was read to its
  // end.
  ASSERT_EQ(whole->sheets()[0]->rows().back().index, 4000);
  // A row takes roughly 90 to 100 bytes, so a piece of 200 holds about two of them and one of 4096
  // about forty.
  for (size_t piece : {size_t(200), size_t(4096)}) {
    XlsxReadLimits limits;
    limits.sheetPiece = piece;
    auto runs = ReadXlsxWithLimits(package, limits);
    EXPECT_EQ(Describe(*runs), Describe(*whole)) << "pieces of " << piece;
    EXPECT_EQ(texts(*runs), texts(*whole)) << "pieces of " << piece;
    // Equal cells would not reveal unused texts left behind by one of the runs; the count does.
    EXPECT_EQ(runs->TextCount(), whole->TextCount());
  }
  // A fault in the rows fails the read in pieces as it fails the whole one.
  const std::string broken = ReplacePart(FixtureBytes("handmade.xlsx"), "book/parts/data.xml",
                                         SheetWith(rows.substr(0, rows.size() / 2) + "<c r=\"A1\"/>" + rows.substr(rows.size() / 2)));
  XlsxReadLimits limits;
  limits.sheetPiece = 200;
  // The stray cell was put in at half the length of the rows, far from the first piece, so the
  // fault is met by a later run and still has to reach the caller.
  EXPECT_THROW(ReadXlsxWithLimits(broken, limits), automation::AutomationError);
  EXPECT_THROW(ReadXlsx(broken), automation::AutomationError);
}

TEST(XlsxRead, SharedStringsReadInPiecesReadAsInOrder) {
  // A shared strings part cut into pieces at its <si> tags (parsed on several threads)
  // gives the texts one reading in order gives, or fails as that one fails; tags inside
  // comments and CDATA, text between the items and other elements around them included.
  // With tricky, also items whose CDATA or comments hold what looks like an item's tag.
  auto itemsWith = [](const std::string& p, bool tricky) {
    std::string items;
    // The remainder by three picks the kind of item, and its number is part of the text, so an
    // item lost, doubled or moved shows in the comparison.
    for (int i = 0; i < 400; ++i) {
      const std::string n = std::to_string(i);
      if (i % 3 == 0) items += "<" + p + "si><" + p + "t>plain " + n + "</" + p + "t></" + p + "si>";
      if (i % 3 == 1)
        items += "<" + p + "si><" + p + "r><" + p + "t xml:space=\"preserve\">rich </" + p + "t></" + p + "r><" + p +
                 "r><" + p + "rPr><" + p + "b/></" + p + "rPr><" + p + "t>_x000D_&amp;" + n + "</" + p + "t></" + p +
                 "r><" + p + "rPh sb=\"0\" eb=\"1\"><" + p + "t>no</" + p + "t></" + p + "rPh></" + p + "si>";
      if (i % 3 == 2 && !tricky) items += "<" + p + "si><" + p + "t>&lt;" + n + "&#x4E2D;</" + p + "t></" + p + "si>\n";
      // The CDATA holds the characters of an opening item tag. Cutting the part there would start
      // a piece in the middle of a text.
      if (i % 3 == 2 && tricky) items += "<" + p + "si><" + p + "t><![CDATA[<" + p + "si>" + n + "]]>&#x4E2D;</" + p + "t></" + p + "si>";
      // The same trap inside a comment, this time with a complete item that must not become a
      // text.
      if (i % 50 == 0 && tricky) items += "<!-- <" + p + "si><" + p + "t>not an item</" + p + "t></" + p + "si> -->\n";
      // An item within another element: a piece that starts at its tag begins one level deeper
      // than the others.
      if (i % 70 == 0) items += "<g><" + p + "si><" + p + "t>inside " + n + "</" + p + "t></" + p + "si></g>";
    }
    return items;
  };
  // The tricky items without a prefix are shared by several cases below, the faulty ones among
  // them.
  const std::string items = itemsWith("", true);
  const std::string root = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  const std::string prefixed = "<?xml version=\"1.0\"?><x:sst xmlns:x=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  struct Case {
    const char* what;
    std::string part;
  };
  // The item cut short loses its last nine characters. The last item, number 399, is a plain one,
  // so these are exactly "</t></si>" and both its elements stay open. The unterminated comment
  // swallows the closing tag of the root.
  const std::vector<Case> cases = {
      {"plain and rich items", root + itemsWith("", false) + "</sst>"},
      {"items of every kind", root + items + "</sst>"},
      {"prefixed", prefixed + itemsWith("x:", false) + "</x:sst>"},
      {"white space and a comment after the root", root + items + "</sst>\n <!-- end -->\n"},
      {"an undefined entity between items", root + items.substr(0, items.size() / 2) + "&bogus;" +
                                               items.substr(items.size() / 2) + "</sst>"},
      {"an item cut short", root + items.substr(0, items.size() - 9) + "</sst>"},
      {"an unterminated comment", root + items + "<!-- </sst>"},
  };
  // The texts are copied into strings of their own, so the lists can be compared without regard to
  // the workbooks' storage.
  auto texts = [](const Workbook& book) {
    std::vector<std::u16string> out;
    for (size_t i = 0; i < book.TextCount(); ++i) out.emplace_back(book.TextAt(static_cast<uint32_t>(i)));
    return out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string package = ReplacePart(FixtureBytes("handmade.xlsx"), "book/strings.xml", c.part);
    XlsxReadLimits inOrder, inPieces;
    // No part reaches this size, so the strings are read in one go; 512 bytes on the other hand
    // cut the part into many pieces.
    inOrder.sharedStringsPiece = SIZE_MAX;
    inPieces.sharedStringsPiece = 512;
    std::unique_ptr<Workbook> whole, pieces;
    // A refusal leaves the pointer null, and the comparison below works on that.
    try {
      whole = ReadXlsxWithLimits(package, inOrder);
    } catch (const automation::AutomationError&) {
    }
    try {
      pieces = ReadXlsxWithLimits(package, inPieces);
    } catch (const automation::AutomationError&) {
    }
    // Either both readings succeed or both fail; after this it is enough to look at one pointer.
    ASSERT_EQ(whole != nullptr, pieces != nullptr);
    if (!whole) continue;
    // Guards against two readings that agree because both lost their texts: the 400 numbered items
    // alone nearly reach this count.
    EXPECT_GT(whole->TextCount(), 400u);
    EXPECT_EQ(texts(*pieces), texts(*whole));
  }
}

TEST(XlsxRead, SheetInflatedAheadReadsAsInOrder) {
  // While a large shared strings part is parsed on other threads, the first sheet is
  // inflated ahead: the cells, and the faults of a damaged sheet or of limits that the
  // sheet goes beyond, are those of the reading without it.
  std::string items = "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
  for (int i = 0; i < 3000; ++i) items += "<si><t>text " + std::to_string(i) + "</t></si>";
  items += "</sst>";
  std::string rows;
  // Row r refers to item r - 1, so A1 is "text 0" and A3000 is "text 2999". The references need
  // all 3000 items, and B holds numbers that do not depend on them.
  for (int r = 1; r <= 3000; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r) + "\" t=\"s\"><v>" + std::to_string(r - 1) +
            "</v></c><c r=\"B" + std::to_string(r) + "\"><v>" + std::to_string(r * 0.5) + "</v></c></row>";
  std::string sound = ReplacePart(FixtureBytes("handmade.xlsx"), "book/strings.xml", items);
  sound = ReplacePart(sound, "book/parts/data.xml", SheetWith(rows));
  // The sheet's compressed bytes with one flipped two thirds in: its CRC no longer holds.
  std::string damaged = sound;
  {
    zip::ZipArchive archive(sound);
    const zip::ZipEntry& sheet = *archive.Find("book/parts/data.xml");
    // The damage is meant for deflated data, so the test makes sure the part was not merely
    // stored.
    ASSERT_EQ(sheet.method, zip::kDeflated);
    // Exclusive or with 0x10 flips a single bit and so changes the byte whatever it held. At two
    // thirds of the data a good part of the sheet has been inflated before the damage is reached.
    damaged[sheet.dataOffset + sheet.compressedSize * 2 / 3] ^= 0x10;
  }
  const zip::ZipArchive parts(sound);
  // The declared sizes of all entries added up: the smallest total that is certain to let the
  // sound package through.
  uint64_t total = 0;
  for (const auto& e : parts.entries()) total += e.uncompressedSize;
  // Room for the sheet but not for it and the shared strings read before it.
  const uint64_t sheetOnly = parts.Find("book/parts/data.xml")->uncompressedSize + 100;
  // Both settings for pieces and the limit on the total are fixed here, so the calls below differ
  // in nothing but the way the strings are read.
  auto read = [](const std::string& package, size_t stringsPiece, uint64_t maxTotal) -> std::string {
    XlsxReadLimits limits;
    limits.sharedStringsPiece = stringsPiece;
    limits.sheetPiece = 1024;
    limits.zip.maxTotalSize = maxTotal;
    try {
      return Describe(*ReadXlsxWithLimits(package, limits));
    } catch (const automation::AutomationError& e) {
      return std::string("failed: ") + e.what();
    }
  };
  const std::vector<std::tuple<const char*, std::string, uint64_t>> cases = {
      {"sound", sound, total}, {"damaged", damaged, total}, {"beyond the total", sound, sheetOnly}};
  for (const auto& [what, package, maxTotal] : cases) {
    SCOPED_TRACE(what);
    // With SIZE_MAX the strings stay in one piece, which gives the result to compare with.
    const std::string inOrder = read(package, SIZE_MAX, maxTotal);
    EXPECT_EQ(read(package, 1024, maxTotal), inOrder);
    // Two equal failures must not pass for the sound package, nor two equal successes for the
    // other cases. The message is cut to 200 characters because a description covers 3000 rows.
    EXPECT_EQ(inOrder.rfind("failed", 0) == 0, std::string(what) != "sound") << inOrder.substr(0, 200);
  }
}

TEST(XlsxRead, SheetInflatedOnSeveralThreadsReadsAsInOrder) {
  // openpyxl's sheet inflated in chunks on several threads gives the cells of the
  // inflate in order; damaged, it fails with the same message.
  const std::string sound = FixtureBytes("many_rows.xlsx");
  std::string damaged = sound;
  {
    zip::ZipArchive archive(sound);
    const zip::ZipEntry& sheet = *archive.Find("xl/worksheets/sheet1.xml");
    ASSERT_EQ(sheet.method, zip::kDeflated);
    // 40000 bytes in chunks of 16384 reach into a third chunk, so there is work for more than one
    // thread.
    ASSERT_GT(sheet.compressedSize, 40000u);
    damaged[sheet.dataOffset + sheet.compressedSize * 2 / 3] ^= 0x10;
    // Chunks of this sheet are taken over from other threads at that chunk size.
    zip::ParallelInflater inflater(archive.RawData(sheet), zip::ParallelInflateSettings{16384, 8, 16});
    // One byte more than the declared size, so that a stream producing too much would show in the
    // count instead of stopping exactly at the limit.
    std::string bytes(sheet.uncompressedSize + 1, '\0');
    size_t produced = 0;
    ASSERT_TRUE(inflater.Inflate(bytes.data(), bytes.size(), produced));
    EXPECT_EQ(produced, sheet.uncompressedSize);
    // Proves that the work was really shared. Without it the comparisons below could pass with one
    // thread doing everything in order.
    EXPECT_GT(inflater.chunksTakenOver(), 2u);
  }
  auto read = [](const std::string& package, bool spread, size_t sheetPiece) -> std::string {
    XlsxReadLimits limits;
    limits.sheetPiece = sheetPiece;
    // The threshold is a size: 0 spreads a part of any length over threads, and UINT64_MAX keeps
    // every part on the ordinary path.
    limits.zip.parallelInflateFrom = spread ? 0 : UINT64_MAX;
    limits.zip.parallelInflate.chunk = 16384;
    try {
      return Describe(*ReadXlsxWithLimits(package, limits));
    } catch (const automation::AutomationError& e) {
      return std::string("failed: ") + e.what();
    }
  };
  // The pieces in which the sheet is handed on, 1048576 and 5000 bytes, are varied apart from the
  // 16384 bytes of a compressed chunk, so that their borders fall differently.
  for (size_t piece : {size_t{1} << 20, size_t{5000}}) {
    const std::string inOrder = read(sound, false, piece);
    EXPECT_EQ(inOrder.rfind("failed", 0), std::string::npos) << inOrder.substr(0, 200);
    // A text from far down the list makes sure that the description being compared holds the rows
    // and is not nearly empty.
    EXPECT_NE(inOrder.find("item 976 of the list"), std::string::npos);
    EXPECT_EQ(read(sound, true, piece), inOrder);
    const std::string failed = read(damaged, false, piece);
    EXPECT_EQ(failed.rfind("failed", 0), 0u);
    // The whole message is compared, so the threads must report the fault just as the reading in
    // order does.
    EXPECT_EQ(read(damaged, true, piece), failed);
  }
}

TEST(XlsxRead, LongRowInSmallPieces) {
  // One row of every column, read 64 bytes at a time: each byte is searched once.
  std::string row = "<row r=\"1\">";
  // The cells have no references, so their columns come from counting, and each value is the
  // column it should end up in.
  for (int c = 1; c <= kMaxColumns; ++c) row += "<c><v>" + std::to_string(c) + "</v></c>";
  // The second row starts counting at column A again, which also shows that the long row was ended
  // properly.
  row += "</row><row r=\"2\"><c><v>1</v></c></row>";
  std::string package = ReplacePart(FixtureBytes("handmade.xlsx"), "book/parts/data.xml", SheetWith(row));
  XlsxReadLimits limits;
  limits.sheetPiece = 64;
  auto start = std::chrono::steady_clock::now();
  auto book = ReadXlsxWithLimits(package, limits);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));  // a hang guard
  EXPECT_EQ(Describe(*book), Describe(*ReadXlsx(package)));
  // The last cell proves that counting ran through to the final permitted column without slipping.
  EXPECT_EQ(double{book->sheets()[0]->At(1, kMaxColumns).number}, kMaxColumns);
}

TEST(XlsxRead, DanglingOptionalPartsStillOpen) {
  // handmade.xlsx links a drawing and printer settings that are not in the package.
  auto book = ReadXlsx(FixtureBytes("handmade.xlsx"));
  EXPECT_EQ(book->sheets().size(), 2u);
  // A sheet whose own relationships part is gone reads as well.
  auto without = ReplacePart(FixtureBytes("preserve.xlsx"), "xl/worksheets/_rels/sheet1.xml.rels", std::nullopt);
  // With the drawing gone as well, neither the sheet's links nor what they led to can be found,
  // and both sheets still have to open.
  without = ReplacePart(without, "xl/drawings/drawing1.xml", std::nullopt);
  EXPECT_EQ(ReadXlsx(without)->sheets().size(), 2u);
}

TEST(XlsxRead, LimitsAreConfigurable) {
  XlsxReadLimits tight;
  // 256 bytes per entry is less than at least one part of this ordinary package needs.
  tight.zip.maxEntrySize = 256;
  EXPECT_THROW(ReadXlsxWithLimits(FixtureBytes("values.xlsx"), tight), automation::AutomationError);
  XlsxReadLimits shallow;
  // Cells are the fourth level of a sheet, after worksheet, sheetData and row, so a limit of 3
  // cannot admit them.
  shallow.maxXmlDepth = 3;
  EXPECT_THROW(ReadXlsxWithLimits(FixtureBytes("values.xlsx"), shallow), automation::AutomationError);
  // The same file opens under the default limits, so the two refusals above come from the limits
  // and not from the package.
  EXPECT_NO_THROW(ReadXlsxWithLimits(FixtureBytes("values.xlsx"), XlsxReadLimits()));
}

}  // namespace
}  // namespace quillet::engine::formats
