#include "engine/object_model/cell_reference.h"

#include <algorithm>

#include "engine/model/workbook_model.h"

namespace quillet::engine::object_model {

namespace {

bool IsLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }
bool IsDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// One end of a reference: a cell, a whole column ("C") or a whole row ("3").
struct RefPart {
  int32_t row = 0;     // 0 when only a column was given
  int32_t column = 0;  // 0 when only a row was given
};

bool ParsePart(std::u16string_view text, size_t begin, size_t end, RefPart& part) {
  size_t i = begin;
  if (i < end && text[i] == u'$') ++i;
  int64_t column = 0;
  size_t letters = 0;
  while (i < end && IsLetter(text[i])) {
    char16_t c = text[i] >= u'a' ? static_cast<char16_t>(text[i] - u'a' + u'A') : text[i];
    column = column * 26 + (c - u'A' + 1);
    if (++letters > 3) return false;
    ++i;
  }
  if (i < end && text[i] == u'$') {
    if (letters == 0) return false;
    ++i;
  }
  int64_t row = 0;
  size_t digits = 0;
  while (i < end && IsDigit(text[i])) {
    row = row * 10 + (text[i] - u'0');
    if (++digits > 7) return false;
    ++i;
  }
  if (i != end || (letters == 0 && digits == 0)) return false;
  if (letters > 0 && (column < 1 || column > kMaxColumns)) return false;
  if (digits > 0 && (row < 1 || row > kMaxRows)) return false;
  part.row = static_cast<int32_t>(row);
  part.column = static_cast<int32_t>(column);
  return true;
}

}  // namespace

CellRect Span(const CellRect& a, const CellRect& b) {
  return CellRect{std::min(a.firstRow, b.firstRow), std::min(a.firstColumn, b.firstColumn),
                  std::max(a.lastRow, b.lastRow), std::max(a.lastColumn, b.lastColumn)};
}

bool ParseReference(std::u16string_view raw, CellRect& rect) {
  size_t begin = 0;
  while (begin < raw.size() && raw[begin] == u' ') ++begin;
  if (begin == raw.size()) return false;
  size_t end = raw.size();
  while (raw[end - 1] == u' ') --end;
  size_t colon = raw.substr(0, end).find(u':', begin);
  RefPart first, second;
  if (colon == std::u16string::npos) {
    if (!ParsePart(raw, begin, end, first)) return false;
    second = first;
  } else {
    if (!ParsePart(raw, begin, colon, first) || !ParsePart(raw, colon + 1, end, second))
      return false;
  }
  bool firstCell = first.row && first.column, secondCell = second.row && second.column;
  bool wholeColumns = !first.row && !second.row && first.column && second.column;
  bool wholeRows = !first.column && !second.column && first.row && second.row;
  // A lone "C" or "3" is not a reference; "C:C" and "3:3" are.
  if (colon == std::u16string::npos && !firstCell) return false;
  if (!(firstCell && secondCell) && !wholeColumns && !wholeRows) return false;
  if (wholeColumns) {
    first.row = 1;
    second.row = kMaxRows;
  }
  if (wholeRows) {
    first.column = 1;
    second.column = kMaxColumns;
  }
  rect = Span(CellRect{first.row, first.column, first.row, first.column},
              CellRect{second.row, second.column, second.row, second.column});
  return true;
}

std::u16string ColumnName(int32_t column) {
  std::u16string letters;
  while (column > 0) {
    letters.insert(letters.begin(), static_cast<char16_t>(u'A' + (column - 1) % 26));
    column = (column - 1) / 26;
  }
  return letters;
}

std::u16string AbsoluteAddress(const CellRect& rect) {
  auto cell = [](int32_t row, int32_t column) {
    std::string digits = std::to_string(row);
    return u"$" + ColumnName(column) + u"$" + std::u16string(digits.begin(), digits.end());
  };
  std::u16string first = cell(rect.firstRow, rect.firstColumn);
  if (rect.firstRow == rect.lastRow && rect.firstColumn == rect.lastColumn) return first;
  return first + u":" + cell(rect.lastRow, rect.lastColumn);
}

}  // namespace quillet::engine::object_model
