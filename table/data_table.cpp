#include "table/data_table.h"

#include <algorithm>
#include <cstdint>

#include "automation/ascii_case.h"
#include "table/text_conversion.h"

namespace quillet::table {

void SplitToColumn(const std::string& text, char separator, DataColumn& column) {
  std::vector<std::string>& cells = column.cells();
  cells.clear();
  if (text.empty()) return;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    if (end == std::string::npos) {
      cells.push_back(text.substr(start));
      return;
    }
    cells.push_back(text.substr(start, end - start));
    start = end + 1;
  }
}

size_t DataTable::NameHash::operator()(const std::string& name) const {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a over the folded bytes
  for (char c : name)
    hash = (hash ^ static_cast<unsigned char>(automation::LowerAscii(c))) * 1099511628211ull;
  return static_cast<size_t>(hash);
}

bool DataTable::NameEqual::operator()(const std::string& a, const std::string& b) const {
  return automation::EqualsIgnoreAsciiCase(a, b);
}

DataTable::DataTable(std::string prefix) : prefix_(std::move(prefix)) {}

void DataTable::Clear() {
  columns_.clear();
  firstColumnByName_.clear();
}

int DataTable::ColumnCount() const { return static_cast<int>(columns_.size()); }

int DataTable::RowCount() const {
  return columns_.empty() ? 0 : static_cast<int>(columns_.front().cells.CellCount());
}

int DataTable::FindColumn(const std::string& name) const {
  const auto found = firstColumnByName_.find(name);
  return found == firstColumnByName_.end() ? -1 : found->second;
}

std::string DataTable::ColumnName(int col) const {
  if (col < 0 || col >= ColumnCount()) return std::string();
  return columns_[static_cast<size_t>(col)].name;
}

std::string DataTable::GetCell(ColumnIndex column, RowIndex cellRow) const {
  const int col = column.value, row = cellRow.value;
  if (col < 0 || col >= ColumnCount() || row < 0 || row >= RowCount()) return std::string();
  return std::string(columns_[static_cast<size_t>(col)].cells.Cell(static_cast<size_t>(row)));
}

std::string_view DataTable::CellAt(ColumnIndex column, RowIndex cellRow) const {
  const int col = column.value, row = cellRow.value;
  if (col < 0 || col >= ColumnCount() || row < 0 || row >= RowCount()) return std::string_view();
  return columns_[static_cast<size_t>(col)].cells.Cell(static_cast<size_t>(row));
}

std::string DataTable::GetCellByName(const std::string& name, int row) const {
  const int col = FindColumn(name);
  if (col == -1) return std::string();
  return GetCell(ColumnIndex(col), RowIndex(row));
}

void DataTable::AddColumn(const std::string& name, const std::string& fill) {
  const size_t rows = static_cast<size_t>(RowCount());
  TextColumn cells;
  cells.Reserve(rows, rows * fill.size());
  for (size_t row = 0; row < rows; ++row) cells.Append(fill);
  firstColumnByName_.emplace(name, ColumnCount());
  columns_.push_back(Column{name, std::move(cells)});
}

void DataTable::AddColumnWithCells(const std::string& name,
                                   const std::vector<std::string>& cells) {
  TextColumn column;
  for (const std::string& cell : cells) column.Append(cell);
  AddColumnWithCells(name, std::move(column));
}

void DataTable::AddColumnWithCells(const std::string& name, TextColumn cells) {
  if (!columns_.empty()) cells.Resize(static_cast<size_t>(RowCount()));
  firstColumnByName_.emplace(name, ColumnCount());
  columns_.push_back(Column{name, std::move(cells)});
}

void DataTable::AddRow() {
  for (Column& column : columns_) column.cells.Append(std::string_view());
}

void DataTable::ReserveRows(int rows) {
  if (rows <= 0) return;
  constexpr size_t kMostBytes = size_t{1} << 24;  // a long first text asks for no more
  for (Column& column : columns_) {
    const size_t have = column.cells.CellCount();
    const size_t perCell = have == 0 ? 0 : column.cells.LiveBytes() / have;
    const size_t bytes = perCell == 0 ? 0 : std::min(kMostBytes / perCell, static_cast<size_t>(rows)) * perCell;
    column.cells.Reserve(static_cast<size_t>(rows), bytes);
  }
}

void DataTable::SetCell(ColumnIndex column, RowIndex cellRow, const std::string& value,
                        bool grow) {
  const int col = column.value, row = cellRow.value;
  if (col < 0 || row < 0) return;
  if (col >= ColumnCount()) {
    if (!grow) return;
    while (ColumnCount() <= col) AddColumn(prefix_ + IntToText(ColumnCount()), std::string());
  }
  if (row >= RowCount()) {
    if (!grow) return;
    // Grows every column at once; the same as AddRow repeated until row fits.
    for (Column& column : columns_) column.cells.Resize(static_cast<size_t>(row) + 1);
  }
  columns_[static_cast<size_t>(col)].cells.Set(static_cast<size_t>(row), value);
}

void DataTable::SetCellByName(const std::string& name, int row, const std::string& value,
                              bool grow) {
  int col = FindColumn(name);
  if (col == -1) {
    if (!grow) return;
    col = ColumnCount();
    AddColumn(name, std::string());
  }
  SetCell(ColumnIndex(col), RowIndex(row), value, grow);
}

}  // namespace quillet::table
