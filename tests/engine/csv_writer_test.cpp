// The bytes of a saved CSV file, and LibreOffice's reading of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "automation/utf8.h"

#include "engine/csv/csv_writer.h"
#include "engine/files/workbook_file.h"
#include "save_test_helpers.h"

namespace quillet::formats_test {
namespace {

using engine::formats::SaveWorkbookFile;
using engine::formats::WriteCsv;

// A block at B2:D4 holding what needs quoting, a line break in a cell, a text with
// leading zeros, a number, a boolean, Chinese text and an empty cell.
std::unique_ptr<Workbook> QuotingBook() {
  auto book = NewBook();
  PutText(*book, 0, 2, 2, u"a,b");
  PutText(*book, 0, 2, 3, u"say \"hi\"");
  PutText(*book, 0, 2, 4, u"plain");
  PutText(*book, 0, 3, 2, u"line1\nline2");
  PutText(*book, 0, 3, 4, u"00123");
  PutText(*book, 0, 4, 2, u"\u4e2d\u6587");
  PutNumber(*book, 0, 4, 3, 42);
  PutBoolean(*book, 0, 4, 4, true);
  return book;
}

TEST(CsvWriter, WritesExcelsBytes) {
  auto book = QuotingBook();
  EXPECT_EQ(WriteCsv(*book),
            ",,,\r\n"  // from A1, as Excel exports: row 1 and column A are empty
            ",\"a,b\",\"say \"\"hi\"\"\",plain\r\n"
            ",\"line1\nline2\",,00123\r\n"
            ",\xD6\xD0\xCE\xC4,42,TRUE\r\n");
}

TEST(CsvWriter, PadsEveryRowToTheUsedWidth) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> cells;  // (row, column) holding "x"
    std::string expected;
  };
  const Case cases[] = {
      {"one cell", {{1, 1}}, "x\r\n"},
      {"wide first row", {{1, 1}, {1, 5}, {2, 1}}, "x,,,,x\r\nx,,,,\r\n"},
      {"empty row inside", {{1, 2}, {3, 3}}, ",x,\r\n,,\r\n,,x\r\n"},
      {"data from C3", {{3, 3}, {4, 4}}, ",,,\r\n,,,\r\n,,x,\r\n,,,x\r\n"},
      {"no cells", {}, ""},
  };
  for (const Case& c : cases) {
    auto book = NewBook();
    for (auto [row, column] : c.cells) PutText(*book, 0, row, column, u"x");
    EXPECT_EQ(WriteCsv(*book), c.expected) << c.name;
  }
}

TEST(CsvWriter, WritesOnlyTheActiveSheet) {
  auto book = NewBook(u"First");
  book->sheets().push_back(std::make_unique<Worksheet>(u"Second"));
  PutText(*book, 0, 1, 1, u"first");
  PutText(*book, 1, 1, 1, u"second");
  book->SetActiveSheet(1);
  EXPECT_EQ(WriteCsv(*book), "second\r\n");
}

TEST(CsvWriter, UnmappableCharactersBecomeQuestionMarks) {
  auto book = NewBook();
  PutText(*book, 0, 1, 1, u"\u00a9 \U0001F600");
  EXPECT_EQ(WriteCsv(*book), "? ??\r\n");
}

TEST(CsvWriter, LargeSheetsWrittenInPartsGiveTheRecordsInOrder) {
  // Enough cells for several parts at once; rows missing here and there, and the last
  // rows empty but for one cell, so that parts start in gaps and at the used range's end.
  auto book = NewBook();
  const int rows = 12000;
  std::string expected;
  for (int r = 1; r <= rows; ++r) {
    const std::string n = std::to_string(r);
    if (r % 7 == 0) {
      expected += ",,,\r\n";
      continue;
    }
    if (r > rows - 50) {
      if (r == rows) PutText(*book, 0, r, 4, u"end");
      expected += r == rows ? ",,,end\r\n" : ",,,\r\n";
      continue;
    }
    PutText(*book, 0, r, 1, automation::ToUtf16(n));
    PutText(*book, 0, r, 2, u"\u4e2d" + automation::ToUtf16(n));
    PutNumber(*book, 0, r, 3, r * 0.5);
    if (r % 3 == 0) PutText(*book, 0, r, 4, u"a,\"" + automation::ToUtf16(n));
    char half[32];
    std::snprintf(half, sizeof half, "%g", r * 0.5);
    expected += n + ",\xD6\xD0" + n + "," + half + (r % 3 == 0 ? ",\"a,\"\"" + n + "\"" : ",") + "\r\n";
  }
  const std::string csv = WriteCsv(*book);
  EXPECT_EQ(csv.size(), expected.size());
  EXPECT_TRUE(csv == expected) << "the first difference at byte "
                               << std::mismatch(csv.begin(), csv.end(), expected.begin(), expected.end()).first - csv.begin();
}

TEST(CsvWriter, LibreOfficeReadsTheSavedFile) {
  TempFolder temp("csv-lo");
  const std::string& dir = temp.path();
  auto book = QuotingBook();
  std::string path = dir + "/out.csv";
  SaveWorkbookFile(*book, path, engine::formats::kFormatCsv);
  // 44 comma, 34 quote, 61 the Windows code page 936, start at line 1.
  std::string xlsx = ConvertToXlsx(path, "CSV:44,34,61,1", dir);
  ASSERT_FALSE(xlsx.empty());
  EXPECT_EQ(DumpXlsx(xlsx, dir),
            "sheet\tout\n"
            "B2\ts\ta,b\n"
            "C2\ts\tsay \"hi\"\n"
            "D2\ts\tplain\n"
            "B3\ts\tline1\\nline2\n"
            "D3\tn\t123\n"
            "B4\ts\t\u4e2d\u6587\n"
            "C4\tn\t42\n"
            "D4\tb\tTRUE\n");
}

}  // namespace
}  // namespace quillet::formats_test
