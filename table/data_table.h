// DataTable: ordered, named columns of narrow text cells (ANSI code page), all columns
// equally long. Rows and columns count from 0; -1 stands for "none". Reading outside the
// table gives an empty text; writing outside it grows the table or does nothing, as the
// caller chooses.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "table/text_column.h"

namespace quillet::table {

// A named list of texts (the component's options, the pieces of a split text).
class DataColumn {
 public:
  DataColumn() = default;

  std::string name;

  int CellCount() const { return static_cast<int>(cells_.size()); }
  // A copy of cell row; the caller keeps 0 <= row < CellCount().
  std::string Cell(int row) const { return cells_[static_cast<size_t>(row)]; }
  void Append(const std::string& text) { cells_.push_back(text); }

  // Direct access for the table and the option map.
  std::vector<std::string>& cells() { return cells_; }
  const std::vector<std::string>& cells() const { return cells_; }

 private:
  std::vector<std::string> cells_;
};

// Replaces the cells of column by the pieces of text cut at separator. An empty text
// gives no cells; the piece after the last separator is always kept.
void SplitToColumn(const std::string& text, char separator, DataColumn& column);

// A table addresses a cell by (column, row), Excel's arrays and the engine's sheets by
// (row, column): each index has its own type, so that the two cannot change places.
struct ColumnIndex {
  explicit ColumnIndex(int index) : value(index) {}
  int value;
};
struct RowIndex {
  explicit RowIndex(int index) : value(index) {}
  int value;
};

class DataTable {
 public:
  explicit DataTable(std::string prefix = "Column_");

  void Clear();
  int ColumnCount() const;
  int RowCount() const;
  int FindColumn(const std::string& name) const;
  std::string ColumnName(int col) const;
  std::string GetCell(ColumnIndex col, RowIndex row) const;
  // The same cell without a copy; valid until the table changes.
  std::string_view CellAt(ColumnIndex col, RowIndex row) const;
  std::string GetCellByName(const std::string& name, int row) const;
  void AddColumn(const std::string& name, const std::string& fill);
  // Adds a column that takes over the given cells; in a table that has columns already
  // they are cut or padded with empty texts to its row count.
  void AddColumnWithCells(const std::string& name, const std::vector<std::string>& cells);
  void AddColumnWithCells(const std::string& name, TextColumn cells);
  void AddRow();
  // Room for rows rows in every column, each text as long as the column's so far.
  void ReserveRows(int rows);
  void SetCell(ColumnIndex col, RowIndex row, const std::string& value, bool grow);
  void SetCellByName(const std::string& name, int row, const std::string& value, bool grow);

  const std::string& prefix() const { return prefix_; }

 private:
  std::string prefix_;
  struct Column {
    std::string name;
    TextColumn cells;
  };
  std::vector<Column> columns_;
  // Hash and equality of names without regard to the case of the ASCII letters.
  struct NameHash {
    size_t operator()(const std::string& name) const;
  };
  struct NameEqual {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  // The first column of each name (names never change once added).
  std::unordered_map<std::string, int, NameHash, NameEqual> firstColumnByName_;
};

}  // namespace quillet::table
