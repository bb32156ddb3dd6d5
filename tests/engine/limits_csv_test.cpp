// A CSV file larger than a sheet: what does not fit is dropped or cut, as the reader
// promises, and what fits is kept.
#include <gtest/gtest.h>

#include <string>

#include "automation/utf8.h"
#include "engine/csv/csv_reader.h"

namespace quillet::engine::formats {
namespace {

TEST(CsvLimits, RowsColumnsAndTextsBeyondTheSheet) {
  std::string bytes;
  // Row 1: one field more than the sheet has columns, the last one "past".
  for (int c = 1; c <= kMaxColumns; ++c) bytes += "c" + std::to_string(c) + ",";
  bytes += "past\n";
  // Row 2: a text longer than a cell holds.
  bytes += std::string(kMaxCellTextLength + 100, 'x') + "\n";
  // Rows 3 .. the last row, then one more.
  for (int r = 3; r <= kMaxRows; ++r) bytes += "1\n";
  bytes += "2\n";

  auto book = ReadCsv(bytes, u"big");
  const Worksheet& sheet = *book->sheets()[0];
  int32_t firstRow, firstColumn, lastRow, lastColumn;
  ASSERT_TRUE(sheet.UsedBounds(firstRow, firstColumn, lastRow, lastColumn));
  EXPECT_EQ(lastRow, kMaxRows);
  EXPECT_EQ(lastColumn, kMaxColumns);
  EXPECT_EQ(automation::ToUtf8(book->TextAt(sheet.At(1, kMaxColumns).text)), "c16384");
  const Cell& longText = sheet.At(2, 1);
  ASSERT_EQ(longText.kind, CellKind::Text);
  EXPECT_EQ(book->TextAt(longText.text).size(), kMaxCellTextLength);
  EXPECT_EQ(sheet.At(kMaxRows, 1).number, 1);  // the last row that fits, not the one after
}

}  // namespace
}  // namespace quillet::engine::formats
