#include "table/data_table.h"
#include "table/text_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillet::table {
namespace {

using Cells = std::vector<std::string>;

// The table's contents column by column: name, then cells.
std::vector<Cells> Dump(const DataTable& t) {
  std::vector<Cells> out;
  for (int c = 0; c < t.ColumnCount(); ++c) {
    Cells column{t.ColumnName(c)};
    for (int r = 0; r < t.RowCount(); ++r)
      column.push_back(t.GetCell(table::ColumnIndex(c), table::RowIndex(r)));
    out.push_back(column);
  }
  return out;
}

TEST(DataTable, NewTableReadsEmpty) {
  DataTable t("Column_");
  EXPECT_EQ(t.ColumnCount(), 0);
  EXPECT_EQ(t.RowCount(), 0);
  EXPECT_EQ(t.GetCell(table::ColumnIndex(0), table::RowIndex(0)), "");
  EXPECT_EQ(t.ColumnName(0), "");
  EXPECT_EQ(t.GetCellByName("a", 0), "");
  EXPECT_EQ(t.FindColumn("a"), -1);
  EXPECT_EQ(t.FindColumn(""), -1);
}

TEST(DataTable, SetCellWithGrowNamesColumnsByIndex) {
  DataTable t("Column_");
  t.SetCell(table::ColumnIndex(2), table::RowIndex(1), "x", true);
  EXPECT_EQ(Dump(t), (std::vector<Cells>{
                         {"Column_0", "", ""}, {"Column_1", "", ""}, {"Column_2", "", "x"}}));
}

TEST(DataTable, ColumnWithCellsTakesTheTablesRowCount) {
  DataTable t("P");
  t.AddColumnWithCells("a", Cells{"1", "2"});  // the first column sets the row count
  t.AddColumnWithCells("b", Cells{"3"});       // padded
  t.AddColumnWithCells("c", Cells{"4", "5", "6"});  // cut
  EXPECT_EQ(Dump(t), (std::vector<Cells>{{"a", "1", "2"}, {"b", "3", ""}, {"c", "4", "5"}}));
  EXPECT_EQ(t.FindColumn("B"), 1);
}

TEST(DataTable, WritesOutsideWithoutGrowChangeNothing) {
  DataTable t("P");
  t.SetCell(table::ColumnIndex(1), table::RowIndex(2), "seed", true);  // 2 columns, 3 rows
  const auto before = Dump(t);
  struct Case {
    int col, row;
    bool grow;
  };
  for (const Case& c : {Case{5, 0, false}, Case{0, 3, false}, Case{-1, 0, false},
                        Case{0, -1, false}, Case{-1, 0, true}, Case{0, -1, true},
                        Case{-1, -1, true}}) {
    t.SetCell(table::ColumnIndex(c.col), table::RowIndex(c.row), "x", c.grow);
    EXPECT_EQ(Dump(t), before) << c.col << "," << c.row << " grow=" << c.grow;
  }
  t.SetCell(table::ColumnIndex(0), table::RowIndex(3), "x", true);
  EXPECT_EQ(Dump(t), (std::vector<Cells>{{"P0", "", "", "", "x"}, {"P1", "", "", "seed", ""}}));
}

TEST(DataTable, MissingColumnWithoutGrowAddsNoColumns) {
  DataTable t;
  t.SetCell(table::ColumnIndex(0), table::RowIndex(0), "a", true);
  t.SetCell(table::ColumnIndex(3), table::RowIndex(0), "b", false);
  EXPECT_EQ(t.ColumnCount(), 1);
}

TEST(DataTable, SetCellByNameMatchesCaseInsensitivelyAndKeepsName) {
  DataTable t;
  t.SetCellByName("Price", 0, "1", true);
  t.SetCellByName("PRICE", 0, "2", true);
  EXPECT_EQ(Dump(t), (std::vector<Cells>{{"Price", "2"}}));
}

TEST(DataTable, SetCellByNameGrowsRowsOfEveryColumn) {
  DataTable t;
  t.SetCell(table::ColumnIndex(0), table::RowIndex(1), "r1", true);  // one column, 2 rows
  t.SetCellByName("Qty", 4, "5", false);
  EXPECT_EQ(t.ColumnCount(), 1);
  EXPECT_EQ(t.RowCount(), 2);
  t.SetCellByName("Qty", 4, "5", true);
  EXPECT_EQ(Dump(t), (std::vector<Cells>{{"Column_0", "", "r1", "", "", ""},
                                         {"Qty", "", "", "", "", "5"}}));
}

// Room made for rows changes no cell and no count; rows written after it read back.
TEST(DataTable, ReservedRowsChangeNothingAndTakeTheRowsWrittenLater) {
  DataTable t("Column_");
  t.SetCellByName("a", 0, "first", true);
  t.SetCellByName("b", 0, std::string(5000, 'x'), true);
  t.SetCellByName("c", 0, "", true);
  t.ReserveRows(100000);
  EXPECT_EQ(t.RowCount(), 1);
  EXPECT_EQ(t.ColumnCount(), 3);
  EXPECT_EQ(t.GetCell(ColumnIndex(0), RowIndex(0)), "first");
  EXPECT_EQ(t.GetCell(ColumnIndex(1), RowIndex(0)), std::string(5000, 'x'));
  for (int r = 1; r < 3000; ++r) t.SetCell(ColumnIndex(r % 3), RowIndex(r), "v" + IntToText(r), true);
  EXPECT_EQ(t.RowCount(), 3000);
  EXPECT_EQ(t.GetCell(ColumnIndex(2), RowIndex(2999)), "v2999");
  EXPECT_EQ(t.GetCell(ColumnIndex(0), RowIndex(2999)), "");
  EXPECT_EQ(t.GetCell(ColumnIndex(1), RowIndex(0)), std::string(5000, 'x'));
}

TEST(DataTable, AddColumnFillsExistingRows) {
  DataTable t;
  t.AddColumn("empty", "f");
  EXPECT_EQ(t.ColumnCount(), 1);
  EXPECT_EQ(t.RowCount(), 0);
  t.SetCell(table::ColumnIndex(0), table::RowIndex(2), "z", true);
  t.AddColumn("filled", "f");
  EXPECT_EQ(Dump(t), (std::vector<Cells>{{"empty", "", "", "z"}, {"filled", "f", "f", "f"}}));
  t.AddRow();
  EXPECT_EQ(Dump(t),
            (std::vector<Cells>{{"empty", "", "", "z", ""}, {"filled", "f", "f", "f", ""}}));
}

TEST(DataTable, NamesAreNotUniqueAndFirstMatchWins) {
  DataTable t;
  t.AddColumn("Column_1", "");
  t.SetCell(table::ColumnIndex(1), table::RowIndex(0), "v", true);
  EXPECT_EQ(t.ColumnName(1), "Column_1");
  EXPECT_EQ(t.FindColumn("column_1"), 0);

  DataTable u;
  u.AddColumn("A", "");
  u.AddColumn("a", "");
  EXPECT_EQ(u.FindColumn("a"), 0);
}

TEST(DataTable, ClearKeepsPrefixAndRestartsNames) {
  DataTable t("Col");
  t.SetCell(table::ColumnIndex(3), table::RowIndex(3), "x", true);
  t.Clear();
  EXPECT_EQ(t.ColumnCount(), 0);
  t.SetCell(table::ColumnIndex(0), table::RowIndex(0), "x", true);
  EXPECT_EQ(Dump(t), (std::vector<Cells>{{"Col0", "x"}}));
}

TEST(DataTable, ReturnedTextsAreCopies) {
  DataTable t;
  t.SetCell(table::ColumnIndex(0), table::RowIndex(0), "before", true);
  const std::string copy = t.GetCell(table::ColumnIndex(0), table::RowIndex(0));
  t.SetCell(table::ColumnIndex(0), table::RowIndex(0), "after", true);
  EXPECT_EQ(copy, "before");
}

TEST(SplitToColumn, CutsAtEverySeparator) {
  struct Case {
    const char* text;
    Cells cells;
  };
  const Case cases[] = {
      {"", {}},
      {"abc", {"abc"}},
      {"a,,b,", {"a", "", "b", ""}},
      {",", {"", ""}},
      {"A1,B2", {"A1", "B2"}},
  };
  for (const Case& c : cases) {
    DataColumn column;
    column.name = "kept";
    column.Append("old");
    SplitToColumn(c.text, ',', column);
    EXPECT_EQ(column.cells(), c.cells) << '"' << c.text << '"';
    EXPECT_EQ(column.CellCount(), static_cast<int>(c.cells.size()));
    EXPECT_EQ(column.name, "kept");
  }
}

}  // namespace
}  // namespace quillet::table
