// The bytes of a saved CSV file, and LibreOffice's reading of it.
#include <gtest/gtest.h>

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
