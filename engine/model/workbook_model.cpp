/*
 * Keeps a sheet's cells as rows sorted by index, each with entries sorted by column, so that reads
 * and writes can use binary search. Formulas live in a separate map by CellKey: Set drops a cell's
 * formula, SetCalculated keeps it. Cell changes made here go through Touch, whose version tells
 * UsedBounds when its kept answer is stale. The Workbook methods pass texts to the pool and look
 * up or add styles.
 */
#include "engine/model/workbook_model.h"

#include <algorithm>

namespace quillet::engine {

namespace {
// At returns a reference, so it needs a lasting object to stand for a missing cell.
const Cell kEmptyCell{};

// An Empty cell with a style other than 0 is not blank: it must stay stored to keep its format.
bool IsBlank(const Cell& cell) { return cell.kind == CellKind::Empty && cell.style == 0; }
}  // namespace

Row* Worksheet::FindRow(int32_t index) {
  // Rows mostly follow each other without gaps: the place the row has in such a run is
  // tried first, which saves a search through a large sheet's rows.
  if (!rows_.empty()) {
    // With rows starting at 5, row 8 is tried at position 3. If row 7 is missing, row 9 is there
    // instead and the search below decides. The subtraction is done in 64 bits so that it cannot
    // overflow.
    const int64_t guess = int64_t{index} - rows_.front().index;
    if (guess >= 0 && guess < static_cast<int64_t>(rows_.size()) &&
        rows_[static_cast<size_t>(guess)].index == index)
      return &rows_[static_cast<size_t>(guess)];
  }
  auto it = std::lower_bound(rows_.begin(), rows_.end(), index,
                             [](const Row& r, int32_t i) { return r.index < i; });
  return (it != rows_.end() && it->index == index) ? &*it : nullptr;
}

const Row* Worksheet::FindRow(int32_t index) const {
  // Casting away const is sound because the other overload changes nothing.
  return const_cast<Worksheet*>(this)->FindRow(index);
}

const Cell& Worksheet::At(int32_t row, int32_t column) const {
  const Row* r = FindRow(row);
  if (!r) return kEmptyCell;
  auto it = std::lower_bound(r->cells.begin(), r->cells.end(), column,
                             [](const CellEntry& e, int32_t c) { return e.column < c; });
  return (it != r->cells.end() && it->column == column) ? it->cell : kEmptyCell;
}

void Worksheet::Set(int32_t row, int32_t column, const Cell& cell) {
  if (!formulas_.empty()) formulas_.erase(CellKey(row, column));
  SetCalculated(row, column, cell);
}

void Worksheet::SetCalculated(int32_t row, int32_t column, const Cell& cell) {
  // Comes before the early return, so even writing a blank cell where no row exists counts as a
  // change.
  Touch();
  auto rit = std::lower_bound(rows_.begin(), rows_.end(), row,
                              [](const Row& r, int32_t i) { return r.index < i; });
  if (rit == rows_.end() || rit->index != row) {
    // No row is created just to hold a blank cell.
    if (IsBlank(cell)) return;
    Row fresh;
    fresh.index = row;
    // Inserting moves the rows behind it, so references to rows or cells taken earlier may no
    // longer hold.
    rit = rows_.insert(rit, std::move(fresh));
  }
  auto& cells = rit->cells;
  auto it = std::lower_bound(cells.begin(), cells.end(), column,
                             [](const CellEntry& e, int32_t c) { return e.column < c; });
  if (it != cells.end() && it->column == column) {
    // Only the entry goes; the row stays even without cells, and with it its sourceAttributes.
    if (IsBlank(cell))
      cells.erase(it);
    else
      it->cell = cell;
  } else if (!IsBlank(cell)) {
    cells.insert(it, CellEntry{column, cell});
  }
}

void Worksheet::ClearAll() {
  Touch();
  rows_.clear();
  formulas_.clear();
}

bool Worksheet::RemoveFormulas(int32_t firstRow, int32_t firstColumn, int32_t lastRow, int32_t lastColumn) {
  bool any = false;
  // Keys sort by row, then column, so the walk starts at the first formula in or after firstRow
  // and steps over columns outside the rectangle.
  for (auto it = formulas_.lower_bound(CellKey(firstRow, 0)); it != formulas_.end();) {
    int32_t row = static_cast<int32_t>(it->first >> 32);
    int32_t column = static_cast<int32_t>(it->first & 0xFFFFFFFF);
    // Every later key belongs to this row or a further one, so the walk can stop.
    if (row > lastRow) break;
    if (column >= firstColumn && column <= lastColumn) {
      it = formulas_.erase(it);
      any = true;
    } else {
      ++it;
    }
  }
  return any;
}

void Worksheet::ClearRange(int32_t firstRow, int32_t firstColumn, int32_t lastRow,
                           int32_t lastColumn) {
  Touch();
  for (auto& r : rows_) {
    if (r.index < firstRow || r.index > lastRow) continue;
    auto& cells = r.cells;
    cells.erase(std::remove_if(cells.begin(), cells.end(),
                               [&](const CellEntry& e) {
                                 return e.column >= firstColumn && e.column <= lastColumn;
                               }),
                cells.end());
  }
  RemoveFormulas(firstRow, firstColumn, lastRow, lastColumn);
}

bool Worksheet::UsedBounds(int32_t& firstRow, int32_t& firstColumn, int32_t& lastRow,
                           int32_t& lastColumn) const {
  // The initial version UINT64_MAX makes the first call compute. The row count also catches rows
  // added by AppendRow, which does not call Touch; changes within an existing row are noticed only
  // through the version.
  if (used_.version != version_ || used_.rowCount != rows_.size()) {
    used_.any = ComputeUsedBounds(used_.bounds[0], used_.bounds[1], used_.bounds[2],
                                  used_.bounds[3]);
    used_.version = version_;
    used_.rowCount = rows_.size();
  }
  if (!used_.any) return false;
  firstRow = used_.bounds[0];
  firstColumn = used_.bounds[1];
  lastRow = used_.bounds[2];
  lastColumn = used_.bounds[3];
  return true;
}

bool Worksheet::ComputeUsedBounds(int32_t& firstRow, int32_t& firstColumn, int32_t& lastRow,
                                  int32_t& lastColumn) const {
  bool any = false;
  for (const auto& r : rows_) {
    // The first and last entries that hold a value or a style (readers may keep blank
    // entries).
    auto first = std::find_if(r.cells.begin(), r.cells.end(),
                              [](const CellEntry& e) { return !IsBlank(e.cell); });
    // A row with nothing but blank entries does not widen the box.
    if (first == r.cells.end()) continue;
    // Must find an entry, since the forward search did.
    auto last = std::find_if(r.cells.rbegin(), r.cells.rend(),
                             [](const CellEntry& e) { return !IsBlank(e.cell); });
    if (!any) {
      // Rows ascend, so the first row that counts sets firstRow for good and each later one
      // overwrites lastRow. Row 2 with columns 3 to 5 and row 7 with columns 1 to 4 give rows 2 to
      // 7, columns 1 to 5.
      firstRow = r.index;
      firstColumn = first->column;
      lastColumn = last->column;
      any = true;
    }
    lastRow = r.index;
    firstColumn = std::min(firstColumn, first->column);
    lastColumn = std::max(lastColumn, last->column);
  }
  return any;
}

// The reference holds only until the next row is added, as that may move all rows.
Row& Worksheet::AppendRow(int32_t index) {
  rows_.emplace_back();
  rows_.back().index = index;
  return rows_.back();
}

// Cells default to style 0, so that entry must exist from the start.
Workbook::Workbook() { styles_.push_back(CellStyle{0, u"General"}); }

uint32_t Workbook::InternText(std::u16string_view text) { return texts_.Intern(text); }

uint32_t Workbook::AddText(std::u16string_view text) { return texts_.Add(text); }

uint32_t Workbook::StyleForFormat(uint32_t numberFormatId, const std::u16string& formatCode) {
  // Both id and code must match; among equal styles the lowest index is returned.
  for (size_t i = 0; i < styles_.size(); ++i)
    if (styles_[i].numberFormatId == numberFormatId && styles_[i].formatCode == formatCode)
      return static_cast<uint32_t>(i);
  styles_.push_back(CellStyle{numberFormatId, formatCode});
  return static_cast<uint32_t>(styles_.size() - 1);
}

}  // namespace quillet::engine
