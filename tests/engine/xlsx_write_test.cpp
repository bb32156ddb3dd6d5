// Saving workbooks as packages: what a job did not change stays byte for byte, what it
// changed is read back by openpyxl and LibreOffice, and new workbooks are valid.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "automation/automation_error.h"
#include "automation/utf8.h"
#include "engine/numfmt/display_text.h"
#include "engine/xlsx/xlsx_reader.h"
#include "engine/xlsx/xlsx_parts.h"
#include "engine/xlsx/xlsx_sheet_rename.h"
#include "engine/xlsx/xlsx_sheet_writer.h"
#include "engine/xlsx/xlsx_writer.h"
#include "engine/zip/deflate_stream.h"
#include "engine/zip/zip_archive.h"
#include "platform/parallel.h"
#include "xlsx_test_fixtures.h"

namespace quillet::engine::formats {
namespace {

using namespace testing_support;

// A bad reference fails the test but does not stop it, because ASSERT macros cannot be used in a
// function that returns a value. The lookup then goes on with whatever row and column hold, so the
// first failure message is the one to read.
Cell CellAt(const Worksheet& sheet, const char* ref) {
  int32_t row = 0, column = 0;
  EXPECT_TRUE(ParseCellReference(ref, row, column)) << ref;
  return sheet.At(row, column);
}
// Returns void so that ASSERT_TRUE can be used. A bad reference leaves the sheet unchanged, but it
// ends only this helper: the calling test carries on.
void SetCell(Worksheet& sheet, const char* ref, Cell cell) {
  int32_t row = 0, column = 0;
  ASSERT_TRUE(ParseCellReference(ref, row, column)) << ref;
  sheet.Set(row, column, cell);
}
// The fields are kind, style, number and text, in that order. A number leaves the text field 0,
// and Text below leaves the number 0.
Cell Number(double v, uint32_t style = 0) { return Cell{CellKind::Number, style, v, 0}; }
// The text field is what this book's InternText returned, so the cell must go into a sheet of the
// same book. Read back, it is looked up through TextAt of the workbook that holds it.
Cell Text(Workbook& book, const std::u16string& text, uint32_t style = 0) {
  return Cell{CellKind::Text, style, 0, book.InternText(text)};
}

// Puts the package on disk because openpyxl and LibreOffice take a path. The folder stays until
// the test program ends, so the returned path can be used for the whole test.
std::string SaveTo(const std::string& bytes, const std::string& name) {
  std::string dir = ScratchDir("xlsx-save");
  std::string path = dir + "/" + name;
  quillet::testing::WriteFile(path, bytes);
  return path;
}

// The part of a sheet's XML before <sheetData> (without the dimension) and after it.
std::pair<std::string, std::string> AroundSheetData(const std::string& xml) {
  // The tag is searched for without its closing bracket, so one with attributes is found as well.
  // Only unprefixed element names match.
  size_t begin = xml.find("<sheetData");
  size_t end = xml.find("</sheetData>");
  std::string before = xml.substr(0, begin);
  size_t dim = before.find("<dimension ");
  // The count to erase runs from the start of the element to just past its "/>". With <dimension
  // ref="A1:B2"/> at 100 the "/>" is at 122, so 122 + 2 - 100 = 24 characters go. The dimension is
  // left out because it may change with the cells, while the rest must not.
  if (dim != std::string::npos) before.erase(dim, before.find("/>", dim) + 2 - dim);
  // 12 is the length of "</sheetData>", so the second half starts right behind the tag. Without a
  // closing tag that half is empty.
  return {before, end == std::string::npos ? "" : xml.substr(end + 12)};
}

TEST(XlsxWrite, ChangingOneCellKeepsEveryOtherPartByteForByte) {
  const std::string original = FixtureBytes("preserve.xlsx");
  auto book = ReadXlsx(original);
  Worksheet& form = *book->sheets()[0];
  Cell b4 = CellAt(form, "B4");
  ASSERT_EQ(b4.kind, CellKind::Number);
  ASSERT_NE(b4.style, 0u);
  // Only the number of the copied cell changes, so it goes back with its old style. The style was
  // checked to be other than 0 above, otherwise the later comparison of formats would say little
  // about styled cells.
  b4.number = 777.25;
  SetCell(form, "B4", b4);
  std::string saved = WriteXlsx(*book);

  zip::ZipArchive before(original), after(saved);
  const std::string changedPart = "xl/worksheets/sheet1.xml";
  // Sets compare the names whatever their order in the archive, so this catches a part that was
  // lost or added but not one that moved. The order is checked in
  // UnchangedWorkbookIsCopiedEntryForEntry.
  std::set<std::string> beforeNames, afterNames;
  for (const auto& e : before.entries()) beforeNames.insert(e.name);
  for (const auto& e : after.entries()) afterNames.insert(e.name);
  EXPECT_EQ(beforeNames, afterNames);
  for (const auto& e : before.entries()) {
    if (e.name == changedPart) continue;
    const zip::ZipEntry* copy = after.Find(e.name);
    ASSERT_NE(copy, nullptr) << e.name;
    // The raw data is the entry as stored, still compressed. Comparing it is stricter than
    // comparing extracted text, since inflating a part and deflating it again may give other bytes
    // for the same content.
    EXPECT_EQ(after.RawData(*copy), before.RawData(e)) << e.name;
    EXPECT_EQ(copy->crc32, e.crc32) << e.name;
  }
  // The changed sheet keeps everything around its cells.
  std::string oldSheet = PartText(original, changedPart), newSheet = PartText(saved, changedPart);
  EXPECT_EQ(AroundSheetData(newSheet), AroundSheetData(oldSheet));
  EXPECT_NE(newSheet.find("<mergeCells"), std::string::npos);

  // openpyxl sees the new value with the old style, and every other cell as before.
  std::string path = SaveTo(saved, "changed.xlsx");
  Dump was = OpenpyxlDump(FixtureDir() + "/preserve.xlsx"), now = OpenpyxlDump(path);
  ASSERT_TRUE(was.ok && now.ok);
  EXPECT_EQ(now.sheetNames, was.sheetNames);
  // The count is checked before the lookup because operator[] on the map adds an empty cell for a
  // missing key. A lost cell would then show up as a puzzling difference in values.
  ASSERT_EQ(now.cells.count("Form!B4"), 1u);
  const DumpedCell &oldB4 = was.cells["Form!B4"], &newB4 = now.cells["Form!B4"];
  EXPECT_EQ(newB4.value, "777.25");
  EXPECT_EQ(newB4.numberFormat, oldB4.numberFormat);
  EXPECT_EQ(newB4.bold, oldB4.bold);
  EXPECT_EQ(newB4.fill, oldB4.fill);
  // Shows that the old cell really was bold, so the equal styles above are not just two plain or
  // empty ones.
  EXPECT_EQ(oldB4.bold, "True");
  for (const auto& [key, cell] : was.cells) {
    if (key == "Form!B4") continue;
    ASSERT_EQ(now.cells.count(key), 1u) << key;
    const DumpedCell& c = now.cells[key];
    EXPECT_EQ(std::make_tuple(c.type, c.value, c.numberFormat, c.bold, c.fill),
              std::make_tuple(cell.type, cell.value, cell.numberFormat, cell.bold, cell.fill))
        << key;
  }
  // LibreOffice opens it too and shows the new amount.
  std::string csv = LibreOfficeCsv(path);
  EXPECT_NE(csv.find("North,777.25,"), std::string::npos) << csv;
}

TEST(XlsxWrite, TableColumnsFollowTheirHeaderCells) {
  const std::string original = FixtureBytes("preserve.xlsx");
  auto book = ReadXlsx(original);
  Worksheet& form = *book->sheets()[0];
  // F2 and G2 are header cells of the table in this sheet. Its column names are kept in the table
  // part as well, so changing these cells means that part has to be written anew.
  SetCell(form, "F2", Text(*book, u"Spring & <more>"));
  SetCell(form, "G2", Text(*book, u"spring & <more>"));  // the same name ignoring case
  std::string saved = WriteXlsx(*book);
  std::string table = PartText(saved, "xl/tables/table1.xml");
  EXPECT_NE(table.find("name=\"Name\""), std::string::npos) << table;
  EXPECT_NE(table.find("name=\"Spring &amp; &lt;more&gt;\""), std::string::npos) << table;
  // Column names in a table must differ even when case is ignored. "Spring & <more>" comes first
  // and keeps its name, so "spring & <more>" gets a 2 at its end. The header not touched above
  // keeps "Name".
  EXPECT_NE(table.find("name=\"spring &amp; &lt;more&gt;2\""), std::string::npos) << table;
  Dump dump = OpenpyxlDump(SaveTo(saved, "table.xlsx"));
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.cells["Form!F2"].value, "'Spring & <more>'");
  // A change outside the header row leaves the table part as stored.
  auto other = ReadXlsx(original);
  SetCell(*other->sheets()[0], "F3", Number(10));
  std::string untouched = WriteXlsx(*other);
  zip::ZipArchive before(original), after(untouched);
  EXPECT_EQ(after.RawData(*after.Find("xl/tables/table1.xml")), before.RawData(*before.Find("xl/tables/table1.xml")));
}

TEST(XlsxWrite, AnotherActiveSheetMovesTheTabSelection) {
  // openpyxl marks no tab selected; LibreOffice marks them "true" and "false".
  struct Case { const char* file; int active; const char* selected; const char* unselected; };
  // The active index counts from 0. Each fixture starts with its other sheet active, so both cases
  // move the selection, once forward and once back.
  const Case cases[] = {
      {"preserve.xlsx", 1, "tabSelected=\"1\"", nullptr},
      {"lo/values.xlsx", 0, "tabSelected=\"1\"", "tabSelected=\"0\""},
  };
  for (const auto& c : cases) {
    auto book = ReadXlsx(FixtureBytes(c.file));
    book->SetActiveSheet(c.active);
    std::string saved = WriteXlsx(*book);
    EXPECT_NE(PartText(saved, "xl/workbook.xml").find("activeTab=\"" + std::to_string(c.active) + "\""),
              std::string::npos);
    std::string now = PartText(saved, "xl/worksheets/sheet" + std::to_string(c.active + 1) + ".xml");
    // Both books have two sheets, and part names count from 1. With active 1 the new sheet is
    // sheet2.xml and the old one sheet(2 - 1) = sheet1.xml; with active 0 they are sheet1.xml and
    // sheet(2 - 0) = sheet2.xml.
    std::string before = PartText(saved, "xl/worksheets/sheet" + std::to_string(2 - c.active) + ".xml");
    EXPECT_NE(now.find(c.selected), std::string::npos) << c.file;
    if (c.unselected) {
      EXPECT_NE(before.find(c.unselected), std::string::npos) << c.file;
    }
    // The sheet that was active must give up its mark. With two tabs selected a spreadsheet
    // program treats the sheets as a group, and an edit to one goes into both.
    EXPECT_EQ(before.find("tabSelected=\"1\""), std::string::npos) << c.file;
    Dump dump = OpenpyxlDump(SaveTo(saved, "active.xlsx"));
    ASSERT_TRUE(dump.ok);
    EXPECT_EQ(dump.active, c.active);
  }
}

TEST(XlsxWrite, PivotTableOfLibreOfficeSurvivesAChangedCell) {
  const std::string original = FixtureBytes("lo/pivot.xlsx");
  ASSERT_FALSE(original.empty()) << "no pivot fixture: LibreOffice makes it through python3-uno";
  auto book = ReadXlsx(original);
  ASSERT_EQ(book->sheets().size(), 2u);
  Worksheet& data = *book->sheets()[0];
  Cell amount = CellAt(data, "C2");
  ASSERT_EQ(double{amount.number}, 10);
  amount.number = 15;
  SetCell(data, "C2", amount);
  std::string saved = WriteXlsx(*book);
  zip::ZipArchive before(original), after(saved);
  int pivotParts = 0;
  for (const auto& e : before.entries()) {
    // The sheet with the changed amount is the one part that may differ. The pivot parts must come
    // through as stored, so the pivot table still shows its old cached results until a program
    // refreshes it.
    if (e.name == "xl/worksheets/sheet1.xml") continue;
    ASSERT_NE(after.Find(e.name), nullptr) << e.name;
    EXPECT_EQ(after.RawData(*after.Find(e.name)), before.RawData(e)) << e.name;
    if (e.name.find("pivot") != std::string::npos) ++pivotParts;
  }
  EXPECT_EQ(pivotParts, 5);  // table, cache definition and records, and their relationships
  std::string path = SaveTo(saved, "pivot.xlsx");
  Dump dump = OpenpyxlDump(path);
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.cells["Data!C2"].value, "15");
  auto csv = LibreOfficeCsvSheets(path);
  EXPECT_NE(csv["Data"].find("North,A,15"), std::string::npos) << csv["Data"];
  EXPECT_NE(csv["Pivot"].find("North"), std::string::npos) << csv["Pivot"];

  // A renamed data sheet: the cache takes its source from the new name.
  book->sheets()[0]->SetName(u"\u6570\u636E 2");
  // The same book is saved a second time, now with the new name on top of the changed amount.
  // Saving must therefore leave the workbook fit for further changes and another save.
  std::string renamed = WriteXlsx(*book);
  std::string cache = PartText(renamed, "xl/pivotCache/pivotCacheDefinition1.xml");
  EXPECT_NE(cache.find("sheet=\"\xE6\x95\xB0\xE6\x8D\xAE 2\""), std::string::npos) << cache;
  auto renamedCsv = LibreOfficeCsvSheets(SaveTo(renamed, "pivot-renamed.xlsx"));
  EXPECT_NE(renamedCsv["Pivot"].find("North"), std::string::npos) << renamedCsv["Pivot"];
}

TEST(XlsxWrite, UnchangedWorkbookIsCopiedEntryForEntry) {
  for (std::string file : {"preserve.xlsx", "handmade_stream.xlsx", "lo/values.xlsx"}) {
    const std::string original = FixtureBytes(file);
    std::string saved = WriteXlsx(*ReadXlsx(original));
    zip::ZipArchive before(original), after(saved);
    // The counts have to match before the loop, which uses one index for both archives. Going by
    // index also checks that the entries keep their order.
    ASSERT_EQ(after.entries().size(), before.entries().size()) << file;
    for (size_t i = 0; i < before.entries().size(); ++i) {
      EXPECT_EQ(after.entries()[i].name, before.entries()[i].name) << file;
      EXPECT_EQ(after.RawData(after.entries()[i]), before.RawData(before.entries()[i])) << file;
    }
  }
}

TEST(XlsxWrite, NewWorkbookIsReadByOpenpyxlAndLibreOffice) {
  Workbook book;
  book.sheets().push_back(std::make_unique<Worksheet>(u"Sheet1"));
  book.sheets().push_back(std::make_unique<Worksheet>(u"\u6570\u636E & <more>"));
  Worksheet& sheet = *book.sheets()[1];
  // The first argument is the number format id: 14 and 2 are built-in formats, while 0 comes with
  // a code of the workbook's own.
  uint32_t date = book.StyleForFormat(14, u"mm-dd-yy");
  uint32_t custom = book.StyleForFormat(0, u"yyyy-mm-dd hh:mm");
  uint32_t twoPlaces = book.StyleForFormat(2, u"0.00");
  SetCell(sheet, "B3", Text(book, u"\u4E2D\u6587 & \"quotes\" <tag>"));
  SetCell(sheet, "C3", Number(42));
  // The sum is not exactly 0.3 in binary. It takes 17 significant digits to get the same double
  // back, which is why openpyxl is expected to read 0.30000000000000004.
  SetCell(sheet, "D3", Number(0.1 + 0.2));
  SetCell(sheet, "E3", Cell{CellKind::Boolean, 0, 1, 0});
  // Error cells keep their code in the number field, as booleans keep 1 or 0 there. The code 2042
  // must come out as #N/A.
  SetCell(sheet, "F3", Cell{CellKind::Error, 0, 2042, 0});
  SetCell(sheet, "B4", Number(45366, date));
  SetCell(sheet, "C4", Number(45366.5, custom));
  SetCell(sheet, "D4", Number(3.14159, twoPlaces));
  SetCell(sheet, "E4", Text(book, u"  001"));
  // A cell without a value but with a style still has to be written, or its format would be lost.
  // openpyxl then finds it as None with the format 0.00.
  SetCell(sheet, "F5", Cell{CellKind::Empty, twoPlaces, 0, 0});
  book.SetActiveSheet(1);
  std::string saved = WriteXlsx(book);

  std::string path = SaveTo(saved, "new.xlsx");
  Dump dump = OpenpyxlDump(path);
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.sheetNames, std::vector<std::string>({"Sheet1", "\xE6\x95\xB0\xE6\x8D\xAE & <more>"}));
  EXPECT_EQ(dump.active, 1);
  struct Case { const char* ref; const char* type; const char* value; const char* format; };
  const Case cases[] = {
      {"B3", "s", "'\xE4\xB8\xAD\xE6\x96\x87 & \"quotes\" <tag>'", "General"},
      {"C3", "n", "42", "General"},
      {"D3", "n", "0.30000000000000004", "General"},
      {"E3", "b", "True", "General"},
      {"F3", "e", "'#N/A'", "General"},
      {"B4", "d", "2024-03-15T00:00:00", "mm-dd-yy"},
      {"C4", "d", "2024-03-15T12:00:00", "yyyy-mm-dd hh:mm"},
      {"D4", "n", "3.14159", "0.00"},
      {"E4", "s", "'  001'", "General"},
      {"F5", "n", "None", "0.00"},
  };
  std::string prefix = dump.sheetNames[1] + "!";
  for (const auto& c : cases) {
    ASSERT_EQ(dump.cells.count(prefix + c.ref), 1u) << c.ref;
    const DumpedCell& cell = dump.cells[prefix + c.ref];
    EXPECT_EQ(cell.type, c.type) << c.ref;
    EXPECT_EQ(cell.value, c.value) << c.ref;
    EXPECT_EQ(cell.numberFormat, c.format) << c.ref;
  }
  // Our reader agrees, and LibreOffice converts the active sheet.
  auto back = ReadXlsx(saved);
  ASSERT_EQ(back->sheets().size(), 2u);
  EXPECT_EQ(back->TextAt(CellAt(*back->sheets()[1], "B3").text), u"\u4E2D\u6587 & \"quotes\" <tag>");
  // The sheet number counts from 1 here, so 2 is the sheet that has index 1 in the workbook.
  std::string csv = LibreOfficeCsv(path, 2);
  // The leading comma is the empty column A. CSV doubles the quotes inside a quoted field, and
  // LibreOffice writes the number as it displays it, so the long fraction shows as 0.3.
  EXPECT_NE(csv.find(",\"\xE4\xB8\xAD\xE6\x96\x87 & \"\"quotes\"\" <tag>\",42,0.3,TRUE,#N/A"), std::string::npos) << csv;
}

TEST(XlsxWrite, SheetLargerThanOnePieceIsReadWholeByLibreOffice) {
  // Several MiB of sheet XML: the part is deflated in pieces as it is written.
  Workbook book;
  book.sheets().push_back(std::make_unique<Worksheet>(u"Big"));
  Worksheet& sheet = *book.sheets()[0];
  const int rows = 30000, columns = 4;
  std::string expected;
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= columns; ++c) {
      const std::string text = "r" + std::to_string(r) + "c" + std::to_string(c) + " text";
      sheet.Set(r, c, Text(book, automation::ToUtf16(text)));
      // The texts hold only letters, digits and spaces, so no field needs CSV quotes and the
      // expected file can be put together by plain joining.
      expected += text + (c == columns ? "\n" : ",");
    }
  }
  const std::string saved = WriteXlsx(book);
  zip::ZipArchive archive(saved);
  const zip::ZipEntry* part = archive.Find("xl/worksheets/sheet1.xml");
  ASSERT_NE(part, nullptr);
  // Makes sure the sheet is really larger than what is deflated whole. If the limit were raised
  // past this size, the test would otherwise pass without using the path in pieces.
  EXPECT_GT(part->uncompressedSize, zip::DeflateStream::kWholeLimit);
  std::string csv = LibreOfficeCsv(SaveTo(saved, "big.xlsx"));
  // Carriage returns are dropped so that the comparison does not depend on which line ends
  // LibreOffice writes.
  csv.erase(std::remove(csv.begin(), csv.end(), '\r'), csv.end());
  EXPECT_EQ(csv, expected);
  auto back = ReadXlsx(saved);
  EXPECT_EQ(back->TextAt(CellAt(*back->sheets()[0], "D30000").text), u"r30000c4 text");
}

TEST(XlsxWrite, ChangedLargeSheetWrittenAndDeflatedInPartsIsReadWholeByLibreOfficeAndOpenpyxl) {
  // Enough cells that the XML of the changed sheet is written in parts at once, and
  // deflated in pieces at once.
  Workbook book;
  book.sheets().push_back(std::make_unique<Worksheet>(u"Big"));
  const int rows = 6000, columns = 6;
  // Odd columns hold the number r * 10 + c and even ones a text of a three-byte character and the
  // row. Row 12 thus starts with 121 and then the character followed by 12. Numbers and texts are
  // mixed so that both kinds fall on either side of a cut between parts.
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c)
      book.sheets()[0]->Set(r, c, c % 2 ? Number(r * 10 + c)
                                       : Text(book, u"\u4E2D" + automation::ToUtf16(std::to_string(r))));
  // The book is saved and read back first, so the sheet now has a stored part behind it. The
  // changes below then test rewriting an existing sheet, not writing a new one.
  auto read = ReadXlsx(WriteXlsx(book));
  Worksheet& sheet = *read->sheets()[0];
  sheet.Set(1, 1, Text(*read, u"changed"));
  sheet.Set(rows + 1, 1, Text(*read, u"below"));  // the dimension before the cells changes
  SheetWriteContext context;
  context.workbook = read.get();
  const auto dropped = DroppedFormulas(sheet, context);
  std::string whole;
  // Writes the cells in one go as the yardstick for the parts below. Both calls get the same
  // context and dropped formulas, so a difference can only come from the splitting.
  AppendSheetData(whole, sheet, context, dropped);
  const std::vector<std::string> parts = SheetDataInParts(sheet, context, dropped, whole.size());
  // With a single processor there is nothing to gain from splitting, so one part is accepted
  // there.
  if (platform::ProcessorCount() > 1) {
    EXPECT_GT(parts.size(), 1u);
  }
  std::string joined;
  for (const auto& piece : parts) joined += piece;
  // The parts have to join in order to exactly the same XML. A row that is lost, doubled or cut in
  // the wrong place at a seam shows up here.
  EXPECT_EQ(joined, whole);

  const std::string saved = WriteXlsx(*read);
  std::string expected;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c)
      expected += (r == 1 && c == 1 ? std::string("changed")
                   : c % 2      ? std::to_string(r * 10 + c)
                                : "\xE4\xB8\xAD" + std::to_string(r)) +
                  (c == columns ? "\n" : ",");
  // The row below the block has one text, but the CSV is as wide as the widest row: six columns,
  // so five commas.
  expected += "below,,,,,\n";
  {
    // The XML around the cells as it was, but for the dimension.
    zip::ZipArchive archive(saved);
    const zip::ZipEntry* part = archive.Find(read->sheets()[0]->source().partName);
    ASSERT_NE(part, nullptr);
    // 1 << 20 is 1 MiB. The check keeps the test from passing on a sheet too small to take the
    // path it is about.
    EXPECT_GE(part->uncompressedSize, 1u << 20) << "too small to be deflated in pieces";
    const std::string xml = archive.Extract(*part);
    // The dimension has to cover the added row: 6000 rows and one more give F6001 as the last
    // corner, although F6001 itself is empty.
    EXPECT_NE(xml.find("<dimension ref=\"A1:F6001\"/>"), std::string::npos);
    EXPECT_EQ(xml.substr(xml.find("</sheetData>")),
              "</sheetData><pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" "
              "header=\"0.3\" footer=\"0.3\"/></worksheet>");
  }
  const std::string path = SaveTo(saved, "changed_big.xlsx");
  std::string csv = LibreOfficeCsv(path);
  csv.erase(std::remove(csv.begin(), csv.end(), '\r'), csv.end());
  EXPECT_EQ(csv, expected);
  // openpyxl shows texts as Python literals, numbers as they are.
  Dump dump = OpenpyxlDump(path);
  ASSERT_TRUE(dump.ok);
  // 6000 rows of 6 cells and the one added below make 36001. An extra or missing cell shows here
  // even though the loop below looks only at the block.
  EXPECT_EQ(dump.cells.size(), size_t(rows) * columns + 1);
  EXPECT_EQ(dump.cells["Big!A6001"].value, "'below'");
  int wrong = 0;
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c) {
      std::string ref;
      AppendCellReference(ref, r, c);
      const std::string want = r == 1 && c == 1 ? "'changed'"
                               : c % 2          ? std::to_string(r * 10 + c)
                                                : "'\xE4\xB8\xAD" + std::to_string(r) + "'";
      const std::string got = dump.cells["Big!" + ref].value;
      // wrong goes up for each mismatch, but only the first three are reported, so a general fault
      // does not flood the output with 36000 messages. The total is checked after the loop.
      if (got != want && ++wrong <= 3) ADD_FAILURE() << ref << ": " << got << " instead of " << want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST(XlsxWrite, BuiltinFormatsByIdAndCurrencyWithItsCode) {
  Workbook book;
  book.sheets().push_back(std::make_unique<Worksheet>(u"Sheet1"));
  Worksheet& sheet = *book.sheets()[0];
  // A "$" currency is saved with its code: ids 5-8 show the reader's own currency sign.
  SetCell(sheet, "A1", Number(-5, book.StyleForFormat(5, numfmt::BuiltinFormatCode(5))));
  SetCell(sheet, "A2", Number(1234.5, book.StyleForFormat(44, numfmt::BuiltinFormatCode(44))));
  SetCell(sheet, "A3", Number(45366, book.StyleForFormat(14, u"mm-dd-yy")));
  std::string saved = WriteXlsx(book);

  Dump dump = OpenpyxlDump(SaveTo(saved, "builtin_formats.xlsx"));
  ASSERT_TRUE(dump.ok);
  // Without the C++ escapes this is "$"#,##0_);\("$"#,##0\): the dollar sign is now a quoted
  // literal in the code, so it no longer depends on the reader's settings.
  EXPECT_EQ(dump.cells["Sheet1!A1"].numberFormat, "\"$\"#,##0_);\\(\"$\"#,##0\\)");
  EXPECT_EQ(dump.cells["Sheet1!A3"].numberFormat, "mm-dd-yy");
  auto back = ReadXlsx(saved);
  const auto& styles = back->styles();
  const CellStyle& currency = styles[CellAt(*back->sheets()[0], "A1").style];
  const CellStyle& accounting = styles[CellAt(*back->sheets()[0], "A2").style];
  const CellStyle& date = styles[CellAt(*back->sheets()[0], "A3").style];
  // Ids from 164 up are for a workbook's own formats. The cell made with id 5 must come back with
  // such an id but with the same code, while 44 and 14 keep their built-in ids.
  EXPECT_GE(currency.numberFormatId, 164u);
  EXPECT_EQ(currency.formatCode, numfmt::BuiltinFormatCode(5));
  EXPECT_EQ(accounting.numberFormatId, 44u);
  EXPECT_EQ(accounting.formatCode, numfmt::BuiltinFormatCode(44));
  EXPECT_EQ(date.numberFormatId, 14u);
  EXPECT_EQ(date.formatCode, numfmt::BuiltinFormatCode(14));
}

TEST(XlsxWrite, SheetsAddedRenamedAndFormulasOverwritten) {
  const std::string original = FixtureBytes("handmade.xlsx");
  auto book = ReadXlsx(original);
  Worksheet& mixed = *book->sheets()[0];
  SetCell(mixed, "E2", Number(99));                 // overwrites a formula: calcChain must go
  SetCell(mixed, "F1", Text(*book, u"new text"));   // a text the shared strings lack
  book->sheets()[1]->SetName(u"Renamed");
  SetCell(*book->sheets()[1], "C3", Number(5));     // a sheet with prefixed elements
  auto added = std::make_unique<Worksheet>(u"Added");
  SetCell(*added, "A1", Text(*book, u"first"));
  // The vector holds pointers, so the sheets stay where they are and the reference mixed remains
  // valid. Their indices do move by one: "Mixed & more" is now sheet 1 and "Renamed" sheet 2.
  book->sheets().insert(book->sheets().begin(), std::move(added));
  book->SetActiveSheet(0);
  std::string saved = WriteXlsx(*book);

  zip::ZipArchive archive(saved);
  // The calculation chain lists the cells with formulas, and E2 has lost its own. The part has to
  // go together with its content type and its relationship, since either one left behind would
  // point at a missing part.
  EXPECT_EQ(archive.Find("book/calcChain.xml"), nullptr);
  EXPECT_EQ(PartText(saved, "[Content_Types].xml").find("calcChain"), std::string::npos);
  EXPECT_EQ(PartText(saved, "book/_rels/main.xml.rels").find("calcChain"), std::string::npos);
  // Parts nobody touched are still the stored bytes.
  zip::ZipArchive source(original);
  // The shared strings stay as stored although the job added texts. The new ones are therefore
  // written into the cells themselves, and the indices in untouched cells remain right.
  for (const char* part : {"book/strings.xml", "book/parts/_rels/data.xml.rels"})
    EXPECT_EQ(archive.RawData(*archive.Find(part)), source.RawData(*source.Find(part))) << part;

  auto back = ReadXlsx(saved);
  ASSERT_EQ(back->sheets().size(), 3u);
  EXPECT_EQ(back->sheets()[0]->name(), u"Added");
  EXPECT_EQ(back->sheets()[1]->name(), u"Mixed & more");
  EXPECT_EQ(back->sheets()[2]->name(), u"Renamed");
  EXPECT_EQ(back->activeSheet(), 0);
  const Worksheet& again = *back->sheets()[1];
  EXPECT_EQ(double{CellAt(again, "E2").number}, 99);
  // The key of a formula has the row in its upper 32 bits and the column in the lower ones, so E2
  // is row 2 and column 5, and D2 below is column 4.
  EXPECT_EQ(again.source().formulas.count((uint64_t(2) << 32) | 5), 0u);  // E2's formula is gone
  EXPECT_EQ(again.source().formulas.count((uint64_t(2) << 32) | 4), 1u);  // D2's is kept
  EXPECT_EQ(back->TextAt(CellAt(again, "D2").text), u"abcd");
  EXPECT_EQ(back->TextAt(CellAt(again, "A1").text), u"Hello World");
  EXPECT_EQ(back->TextAt(CellAt(again, "F1").text), u"new text");
  // The row's attributes are kept as text, with the leading space, so that a rewritten row gets
  // its height back.
  EXPECT_EQ(again.rows()[0].sourceAttributes, " ht=\"20\" customHeight=\"1\"");
  EXPECT_EQ(double{CellAt(*back->sheets()[2], "B2").number}, 10);
  EXPECT_EQ(double{CellAt(*back->sheets()[2], "C3").number}, 5);
  // This sheet's elements carry the prefix x, so a cell added to it needs the prefix too. Without
  // it the cell would not be in the spreadsheet namespace and readers would pass it over.
  EXPECT_NE(PartText(saved, "book/second.xml").find("<x:c r=\"C3\"><x:v>5</x:v></x:c>"), std::string::npos);
  EXPECT_NE(PartText(saved, "book/second.xml").find("<x:mergeCells"), std::string::npos);
  std::string addedXml = PartText(saved, "xl/worksheets/sheet1.xml");  // the new active sheet
  EXPECT_NE(addedXml.find("tabSelected=\"1\""), std::string::npos) << addedXml;

  // LibreOffice opens the result (openpyxl cannot follow the fixture's dangling drawing link).
  auto csv = LibreOfficeCsvSheets(SaveTo(saved, "structure.xlsx"));
  EXPECT_EQ(csv["Added"], "first\n");
  // B2 is 10 and C3 is 5, so the used area is three columns by three rows and the first row is
  // empty: two commas in each line.
  EXPECT_EQ(csv["Renamed"], ",,\n,10,\n,,5\n");
  std::string mixedCsv = csv["Mixed & more"];
  EXPECT_NE(mixedCsv.find("Hello World,a & b <c> \xE4\xB8\xAD\xE6\x96\x87,x<y,,inline,new text"), std::string::npos) << mixedCsv;
  EXPECT_NE(mixedCsv.find("1.5,TRUE,#REF!,abcd,99"), std::string::npos) << mixedCsv;
}

TEST(XlsxWrite, NewSheetKeepsSheetLocalNamesOnTheirSheets) {
  auto book = ReadXlsx(FixtureBytes("preserve.xlsx"));
  book->sheets().insert(book->sheets().begin(), std::make_unique<Worksheet>(u"Front"));
  std::string saved = WriteXlsx(*book);
  std::string workbookXml = PartText(saved, "xl/workbook.xml");
  // localSheetId is the position of the sheet, counted from 0, and not a lasting id. "Other" moves
  // from 1 to 2 when "Front" is put before it, and a name left at 1 would belong to "Form".
  EXPECT_NE(workbookXml.find("localSheetId=\"2\""), std::string::npos) << workbookXml;
  Dump dump = OpenpyxlDump(SaveTo(saved, "front.xlsx"));
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.sheetNames, std::vector<std::string>({"Front", "Form", "Other"}));
  EXPECT_EQ(dump.cells["Other!A1"].value, "'kept'");
}

TEST(XlsxWrite, RemovedSheetTakesItsPartsAndNamesAlong) {
  auto book = ReadXlsx(FixtureBytes("preserve.xlsx"));
  book->sheets().erase(book->sheets().begin() + 1);  // "Other"
  std::string saved = WriteXlsx(*book);
  zip::ZipArchive archive(saved);
  EXPECT_EQ(archive.Find("xl/worksheets/sheet2.xml"), nullptr);
  EXPECT_EQ(PartText(saved, "[Content_Types].xml").find("sheet2.xml"), std::string::npos);
  EXPECT_EQ(PartText(saved, "xl/_rels/workbook.xml.rels").find("sheet2.xml"), std::string::npos);
  std::string workbookXml = PartText(saved, "xl/workbook.xml");
  EXPECT_EQ(workbookXml.find("LocalName"), std::string::npos);  // it belonged to the removed sheet
  // A name for the whole workbook that refers to the remaining sheet must not go with those of the
  // removed one.
  EXPECT_NE(workbookXml.find("Amounts"), std::string::npos);
  Dump dump = OpenpyxlDump(SaveTo(saved, "removed.xlsx"));
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.sheetNames, std::vector<std::string>({"Form"}));
}

TEST(XlsxWrite, FormulasFollowARenamedSheet) {
  struct Case { const char* formula; const char* renamed; };
  // X and Y trade names, so all renames have to be applied in one pass. One after the other,
  // X!A1+Y!A1 would first become Y!A1+Y!A1 and then X!A1+X!A1.
  const SheetRenames renames = {{"Form", "New"}, {"Old Name", "B"}, {"X", "Y"}, {"Y", "X"}, {"Cn", "\xE6\x95\xB0"},
                                {"Space", "My Sheet"}, {"Quote", "O'Neil"}, {"Cell", "A1"}};
  // Sheet names match whatever their case. Names inside string literals, names in another workbook
  // such as [1]Form, longer names such as Forms and a bare Form without "!" stay as they are. The
  // new name is quoted only where needed: for a space, an apostrophe (which is doubled),
  // characters outside ASCII, or a name that looks like a cell.
  const Case cases[] = {
      {"Form!A1+1", "New!A1+1"},
      {"'Form'!$A$1", "New!$A$1"},
      {"SUM(form!A1:B2)", "SUM(New!A1:B2)"},
      {"\"Form!A1\"&Form!A1", "\"Form!A1\"&New!A1"},
      {"\"it\"\"s Form!\"&1", "\"it\"\"s Form!\"&1"},
      {"[1]Form!A1", "[1]Form!A1"},
      {"Forms!A1+Form", "Forms!A1+Form"},
      {"'Old Name'!A1", "B!A1"},
      {"X!A1+Y!A1", "Y!A1+X!A1"},
      {"Cn!A1", "'\xE6\x95\xB0'!A1"},
      {"Space!A1", "'My Sheet'!A1"},
      {"Quote!A1", "'O''Neil'!A1"},
      {"Cell!A1", "'A1'!A1"},
  };
  for (const auto& c : cases) EXPECT_EQ(RenameSheetsInFormula(c.formula, renames), c.renamed) << c.formula;

  // In a package: defined names, formulas of an unchanged sheet, chart series.
  auto book = ReadXlsx(FixtureBytes("preserve.xlsx"));
  book->sheets()[0]->SetName(u"\u8868\u5355 1");
  std::string saved = WriteXlsx(*book);
  std::string quoted = "'\xE8\xA1\xA8\xE5\x8D\x95 1'!";
  EXPECT_NE(PartText(saved, "xl/workbook.xml").find(">" + quoted + "$B$4:$B$5<"), std::string::npos);
  // None of the cells of this sheet was changed, yet its formula names the renamed sheet, so its
  // part cannot be copied as stored.
  EXPECT_NE(PartText(saved, "xl/worksheets/sheet2.xml").find("<f>" + quoted + "B4*2</f>"), std::string::npos);
  std::string chart = PartText(saved, "xl/charts/chart1.xml");
  // The old name may be written with or without quotes, so both spellings are looked for.
  EXPECT_EQ(chart.find("Form!"), std::string::npos) << chart;
  EXPECT_EQ(chart.find("'Form'!"), std::string::npos) << chart;
  EXPECT_NE(chart.find(quoted), std::string::npos) << chart;
  // LibreOffice computes the formula through the new name.
  auto csv = LibreOfficeCsvSheets(SaveTo(saved, "renamed.xlsx"));
  EXPECT_NE(csv["Other"].find("\n,2501"), std::string::npos) << csv["Other"];
}

TEST(XlsxWrite, StylesAddedByTheJobAreAppended) {
  const std::string original = FixtureBytes("values.xlsx");
  auto book = ReadXlsx(original);
  size_t fileStyles = book->styles().size();
  uint32_t threePlaces = book->StyleForFormat(0, u"0.000");
  uint32_t percent = book->StyleForFormat(9, u"0%");
  // New styles get indices behind those of the file. The style numbers already in its cells
  // therefore keep their meaning.
  ASSERT_GE(threePlaces, fileStyles);
  SetCell(*book->sheets()[0], "B8", Number(1.23456, threePlaces));
  SetCell(*book->sheets()[0], "C8", Number(0.25, percent));
  std::string saved = WriteXlsx(*book);
  Dump dump = OpenpyxlDump(SaveTo(saved, "styles.xlsx"));
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.cells["Data!B8"].numberFormat, "0.000");
  EXPECT_EQ(dump.cells["Data!C8"].numberFormat, "0%");
  EXPECT_EQ(dump.cells["Data!C4"].numberFormat, "yyyy-mm-dd");  // the file's own styles stay
  EXPECT_EQ(dump.cells["Data!H10"].fill, "00FFFF00");
}

TEST(XlsxWrite, MacroWorkbookKeepsItsProjectAndType) {
  const std::string original = FixtureBytes("macro.xlsm");
  auto book = ReadXlsx(original);
  SetCell(*book->sheets()[0], "C3", Number(43));
  std::string saved = WriteXlsx(*book);
  zip::ZipArchive before(original), after(saved);
  // The content types and relationships are compared as stored too: they are what marks the
  // package as a macro workbook and ties the project to it.
  for (const char* part : {"xl/vbaProject.bin", "[Content_Types].xml", "xl/_rels/workbook.xml.rels"}) {
    ASSERT_NE(after.Find(part), nullptr) << part;
    EXPECT_EQ(after.RawData(*after.Find(part)), before.RawData(*before.Find(part))) << part;
  }
  std::string csv = LibreOfficeCsv(SaveTo(saved, "macro.xlsm"));
  EXPECT_NE(csv.find(",text,43,3.25,TRUE,#N/A,#DIV/0!"), std::string::npos) << csv;
}

TEST(XlsxWrite, ControlCharactersAndEscapeLookalikesRoundTrip) {
  Workbook book;
  book.sheets().push_back(std::make_unique<Worksheet>(u"Sheet1"));
  // An XML parser turns \r\n into \n, and the characters 7 and 1F are not allowed in XML 1.0, so
  // they have to be written as _xHHHH_ escapes. A text that already looks like such an escape
  // needs its first underscore escaped, or it would come back as "A literal".
  const std::u16string texts[] = {u"line\r\nbreak", u"bell\a and \x1F", u"_x0041_ literal", u"tab\tnew\nline"};
  const char* refs[] = {"A1", "A2", "A3", "A4"};
  for (int i = 0; i < 4; ++i) SetCell(*book.sheets()[0], refs[i], Text(book, texts[i]));
  std::string saved = WriteXlsx(book);
  auto back = ReadXlsx(saved);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(back->TextAt(CellAt(*back->sheets()[0], refs[i]).text), texts[i]) << refs[i];
  // LibreOffice decodes the same escapes (openpyxl 3.0 leaves them in inline texts).
  std::string csv = LibreOfficeCsv(SaveTo(saved, "escapes.xlsx"));
  EXPECT_NE(csv.find("\nbell\a and \x1F\n_x0041_ literal\n"), std::string::npos) << csv;
}

TEST(XlsxWrite, TextsOfEveryUtf8LengthAreReadBackByOpenpyxl) {
  // One, two and three bytes a character, a pair of surrogates, a lone surrogate (written
  // as U+FFFD), and characters that need escapes after ones that do not.
  struct Case { const char* ref; std::u16string text; const char* dumped; };
  // The literal in A5 is split after \xD800 because a hex escape takes in every hex digit that
  // follows, and the b would become part of it. The same goes for \xBD in the expected bytes. A8
  // is allowed in XML as it is; the \x7f is how Python prints it.
  const Case cases[] = {
      {"A1", u"plain ascii", "'plain ascii'"},
      {"A2", u"\u00e9\u00a9 caf\u00e9", "'\xC3\xA9\xC2\xA9 caf\xC3\xA9'"},
      {"A3", u"\u4E2D\u6587\u5BA2\u6237", "'\xE4\xB8\xAD\xE6\x96\x87\xE5\xAE\xA2\xE6\x88\xB7'"},
      {"A4", u"x\U0001F600y", "'x\xF0\x9F\x98\x80y'"},
      {"A5", u"a\xD800" u"b", "'a\xEF\xBF\xBD" "b'"},
      {"A6", u"\u4E2D & <\u6587>", "'\xE4\xB8\xAD & <\xE6\x96\x87>'"},
      // openpyxl 3.0 leaves the escapes of inline texts as they stand: '_' is escaped.
      {"A7", u"\u4E2D_x0041_", "'\xE4\xB8\xAD_x005F_x0041_'"},
      {"A8", u"del\x7F", "'del\\x7f'"},
  };
  Workbook book;
  book.sheets().push_back(std::make_unique<Worksheet>(u"Sheet1"));
  for (const auto& c : cases) SetCell(*book.sheets()[0], c.ref, Text(book, c.text));
  const std::string saved = WriteXlsx(book);
  Dump dump = OpenpyxlDump(SaveTo(saved, "utf8.xlsx"));
  ASSERT_TRUE(dump.ok);
  for (const auto& c : cases) EXPECT_EQ(dump.cells[std::string("Sheet1!") + c.ref].value, c.dumped) << c.ref;
  auto back = ReadXlsx(saved);
  // openpyxl showed the escaped underscore as stored; our reader has to turn _x005F_ back into "_"
  // and leave the rest of the text alone.
  EXPECT_EQ(back->TextAt(CellAt(*back->sheets()[0], "A7").text), u"\u4E2D_x0041_");
}

TEST(XlsxWrite, MacroWorkbookSavedMacroFreeIsAPlainWorkbook) {
  const std::string original = FixtureBytes("macro.xlsm");
  auto book = ReadXlsx(original);
  SetCell(*book->sheets()[0], "C3", Number(43));
  std::string saved = WriteXlsxWithOptions(*book, XlsxWriteOptions{true});
  zip::ZipArchive after(saved);
  EXPECT_EQ(after.Find("xl/vbaProject.bin"), nullptr);
  std::string types = PartText(saved, "[Content_Types].xml");
  // Leaving out the project is not enough: a main part still typed as macro-enabled would not fit
  // an .xlsx file, so the type and the relationship have to change as well.
  EXPECT_EQ(types.find("macroEnabled"), std::string::npos) << types;
  EXPECT_NE(types.find("spreadsheetml.sheet.main+xml"), std::string::npos) << types;
  EXPECT_EQ(PartText(saved, "xl/_rels/workbook.xml.rels").find("vbaProject"), std::string::npos);
  std::string path = SaveTo(saved, "plain.xlsx");
  Dump dump = OpenpyxlDump(path);
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.cells["Data!C3"].value, "43");
  EXPECT_NE(LibreOfficeCsv(path).find(",text,43,"), std::string::npos);
  // Without the option the project stays (checked above); a plain workbook is unchanged by it.
  auto plain = ReadXlsx(FixtureBytes("values.xlsx"));
  // Compares whole packages, so the option must not cause even a rewritten entry when there is no
  // project to remove.
  EXPECT_EQ(WriteXlsxWithOptions(*plain, XlsxWriteOptions{true}), WriteXlsx(*plain));
}

TEST(XlsxWrite, TextsLongerThanACellShowsStayWhole) {
  // Other programs store texts longer than Excel's 32,767 characters; none is cut.
  Workbook book;
  book.sheets().push_back(std::make_unique<Worksheet>(u"Sheet1"));
  std::u16string longText(40000, u'x');
  // The last character differs from the others, so a text cut short cannot be mistaken for a whole
  // one.
  longText.back() = u'y';
  SetCell(*book.sheets()[0], "A1", Text(book, longText));
  std::string saved = WriteXlsx(book);
  auto back = ReadXlsx(saved);
  EXPECT_EQ(back->TextAt(CellAt(*back->sheets()[0], "A1").text), longText);
  Dump dump = OpenpyxlDump(SaveTo(saved, "long.xlsx"));
  ASSERT_TRUE(dump.ok);
  // openpyxl reads the whole text (it cuts texts only when it writes them).
  EXPECT_TRUE(dump.cells["Sheet1!A1"].value.find(automation::ToUtf8(longText)) != std::string::npos);
}

TEST(XlsxWrite, DatesOfA1904WorkbookStayTheirDates) {
  // The model counts dates from 1900 whatever the file does.
  auto book = ReadXlsx(FixtureBytes("mac1904.xlsx"));
  Worksheet& sheet = *book->sheets()[0];
  // The two date systems lie 1462 days apart: this day is 43904 in a file that counts from 1904
  // and 45366 in the model.
  EXPECT_EQ(double{CellAt(sheet, "A1").number}, 45366);  // 2024-03-15
  EXPECT_EQ(double{CellAt(sheet, "A2").number}, 100);    // not a date: as stored
  // The copy brings the date format along. The style is what tells a date from a plain number such
  // as the 100 in A2, and so decides whether the value is shifted back on saving.
  Cell next = CellAt(sheet, "A1");
  next.number += 1;
  SetCell(sheet, "A3", next);
  std::string saved = WriteXlsx(*book);
  Dump dump = OpenpyxlDump(SaveTo(saved, "mac.xlsx"));
  ASSERT_TRUE(dump.ok);
  EXPECT_EQ(dump.cells["Sheet!A1"].value, "2024-03-15T00:00:00");
  EXPECT_EQ(dump.cells["Sheet!A2"].value, "100");
  EXPECT_EQ(dump.cells["Sheet!A3"].value, "2024-03-16T00:00:00");
}

TEST(XlsxWrite, WorkbookWithoutSheetsIsRefused) {
  Workbook book;
  // The exception is caught by hand because its code is checked as well as its type. The failure
  // after WriteXlsx is reached only if nothing was thrown.
  try {
    WriteXlsx(book);
    ADD_FAILURE() << "saved a workbook without sheets";
  } catch (const automation::AutomationError& e) {
    // The cast makes both sides unsigned: the expected code has its top bit set and would be
    // negative as a signed 32-bit number.
    EXPECT_EQ(static_cast<uint32_t>(e.scode()), 0x800A03ECu);
  }
}

}  // namespace
}  // namespace quillet::engine::formats
