// A1-style references of the macro language: "B3", "$B$3", "A1:C5", "A:A", "3:3".
#pragma once

#include <cstdint>
#include <string>

namespace quillet::engine::object_model {

// A rectangle of cells, 1-based and inclusive.
struct CellRect {
  int32_t firstRow = 1;
  int32_t firstColumn = 1;
  int32_t lastRow = 1;
  int32_t lastColumn = 1;

  int64_t rows() const { return int64_t{lastRow} - firstRow + 1; }
  int64_t columns() const { return int64_t{lastColumn} - firstColumn + 1; }
  bool Contains(int32_t row, int32_t column) const {
    return row >= firstRow && row <= lastRow && column >= firstColumn && column <= lastColumn;
  }
};

// The smallest rectangle holding both.
CellRect Span(const CellRect& a, const CellRect& b);

// Parses a reference; false when the text is not a single rectangle within the sheet.
bool ParseReference(std::u16string_view text, CellRect& rect);

// Column letters of a 1-based column number ("A", "AB").
std::u16string ColumnName(int32_t column);
// "$A$1" or "$A$1:$C$5".
std::u16string AbsoluteAddress(const CellRect& rect);

}  // namespace quillet::engine::object_model
