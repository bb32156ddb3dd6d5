#include "engine/object_model/range_values.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "automation/automation_error.h"
#include "automation/dispatch.h"
#include "automation/date_serial.h"
#include "automation/dispids.h"
#include "engine/numfmt/display_text.h"
#include "engine/object_model/protection.h"
#include "platform/parallel.h"

namespace quillet::engine::object_model {

using automation::Variant;
using automation::VarType;

namespace {

constexpr int32_t kDateFormatId = 14;      // m/d/yyyy
constexpr int32_t kDateTimeFormatId = 22;  // m/d/yyyy h:mm
// A range of many cells is read into values in parts at once, each of about this many
// cells at least.
constexpr size_t kCellsPerPart = 65536;
constexpr int kPartsAtOnce = 8;

void CheckTransferSize(const CellRect& rect) {
  if (rect.rows() * rect.columns() > kMaxTransferCells)
    throw automation::AutomationError(automation::kEOutOfMemory, "Not enough memory");
}

std::vector<Row>::const_iterator FirstRow(const std::vector<Row>& rows, int32_t index) {
  return std::lower_bound(rows.begin(), rows.end(), index,
                          [](const Row& r, int32_t i) { return r.index < i; });
}

std::vector<CellEntry>::const_iterator FirstCell(const std::vector<CellEntry>& cells,
                                                 int32_t column) {
  return std::lower_bound(cells.begin(), cells.end(), column,
                          [](const CellEntry& e, int32_t c) { return e.column < c; });
}

// Converts cells to Variants with the styles' value kinds looked up once.
class CellReader {
 public:
  CellReader(Document& document, bool value2)
      : book_(*document.model), kinds_(ValueStyles(document)), value2_(value2) {}

  Variant operator()(const Cell& cell) const {
    switch (cell.kind) {
      case CellKind::Empty:
        return Variant();
      case CellKind::Number:
        if (!value2_ && cell.style < kinds_.size()) {
          if (kinds_[cell.style] == ValueStyle::Date && automation::IsDisplayableDate(cell.number))
            return Variant::Date(automation::SerialToOleDate(cell.number));
          if (kinds_[cell.style] == ValueStyle::Currency && std::fabs(cell.number) < 9.2e14)
            return Variant::Currency(std::llround(cell.number * 10000.0));
        }
        return Variant::R8(cell.number);
      case CellKind::Text:
        // The workbook's own copy of the text, shared.
        return cell.text < book_.TextCount() ? book_.TextVariantAt(cell.text) : Variant::Text(u"");
      case CellKind::Boolean:
        return Variant::Bool(cell.number != 0);
      case CellKind::Error:
        return Variant::Error(static_cast<automation::HResult>(
            0x800A0000u + static_cast<uint32_t>(cell.number)));
    }
    return Variant();
  }

 private:
  const Workbook& book_;
  const std::vector<ValueStyle>& kinds_;
  bool value2_;
};

// Turns an assigned value into the content of a cell (the style is the caller's).
class CellWriter {
 public:
  explicit CellWriter(Document& document) : book_(*document.model) {}

  // Fills content and, for a date put into an unformatted cell, a date style.
  void operator()(const Variant& value, Cell& cell) {
    const bool heldText = cell.kind == CellKind::Text;
    cell.kind = CellKind::Empty;
    cell.number = 0;
    cell.text = 0;
    switch (value.type()) {
      case VarType::Empty:
      case VarType::Null:
        return;
      case VarType::BStr:
        if (value.text().empty()) return;
        cell.kind = CellKind::Text;
        // Texts put into empty cells (a new sheet) are not looked up: that costs more
        // than the duplicates it saves; a cell that held a text reuses equal ones.
        cell.text = heldText ? book_.InternText(value.text()) : book_.AddText(value.text());
        return;
      case VarType::I2:
      case VarType::I4:
      case VarType::Int:
      case VarType::R8:
      case VarType::Currency: {
        double d = 0;
        value.ToDouble(d);
        SetNumber(cell, d);
        return;
      }
      case VarType::Date: {
        SetNumber(cell, automation::OleDateToSerial(value.realValue()));
        if (cell.style == 0 && cell.kind == CellKind::Number) {
          bool hasTime = cell.number != std::floor(cell.number);
          cell.style = book_.StyleForFormat(hasTime ? kDateTimeFormatId : kDateFormatId,
                                            numfmt::BuiltinFormatCode(hasTime ? kDateTimeFormatId
                                                                      : kDateFormatId));
        }
        return;
      }
      case VarType::Bool:
        cell.kind = CellKind::Boolean;
        cell.number = value.boolValue() ? 1 : 0;
        return;
      case VarType::Error: {
        uint32_t scode = static_cast<uint32_t>(value.errorValue());
        if (scode < 0x800A07D0u || scode > 0x800A07FFu) ThrowTypeMismatch();
        cell.kind = CellKind::Error;
        cell.number = scode - 0x800A0000u;
        return;
      }
      case VarType::Dispatch: {
        // An object stands for its default value (a Range: its value).
        if (!value.object()) ThrowTypeMismatch();
        Variant inner = value.object()->Invoke(automation::dispid::kValue, automation::InvokeKind::Get, {});
        if (inner.type() == VarType::Dispatch || inner.type() == VarType::ArrayOfVariant)
          ThrowTypeMismatch();
        (*this)(inner, cell);
        return;
      }
      default:
        ThrowTypeMismatch();
    }
  }

  static void NotAvailable(Cell& cell) {
    cell.kind = CellKind::Error;
    cell.number = 2042;  // #N/A
    cell.text = 0;
  }

 private:
  [[noreturn]] static void ThrowTypeMismatch() {
    throw automation::AutomationError(automation::kDispETypeMismatch, "Type mismatch");
  }
  static void SetNumber(Cell& cell, double d) {
    if (std::isfinite(d)) {
      cell.kind = CellKind::Number;
      cell.number = d == 0 ? 0.0 : d;  // no negative zero in a cell
    } else {
      cell.kind = CellKind::Error;
      cell.number = 2036;  // #NUM!
    }
  }
  Workbook& book_;
};

bool IsBlank(const Cell& cell) { return cell.kind == CellKind::Empty && cell.style == 0; }

// Rewrites the cells firstColumn..lastColumn of every row of the rectangle. fill(row,
// column, cell) receives the current cell (Empty with style 0 when there is none) and
// changes it in place; blank results are dropped.
template <typename Fill>
void RewriteCells(Worksheet& sheet, const CellRect& rect, Fill fill, bool createRows) {
  auto& rows = sheet.rows();
  sheet.Touch();
  std::vector<CellEntry> merged;
  for (int32_t r = rect.firstRow; r <= rect.lastRow; ++r) {
    auto rit = std::lower_bound(rows.begin(), rows.end(), r,
                                [](const Row& row, int32_t i) { return row.index < i; });
    bool exists = rit != rows.end() && rit->index == r;
    if (!exists && !createRows) {
      // Nothing to change in a row that does not exist; skip ahead to the next row.
      if (rit == rows.end()) break;
      r = rit->index - 1;
      continue;
    }
    static const std::vector<CellEntry> kNone;
    const std::vector<CellEntry>& old = exists ? rit->cells : kNone;
    merged.clear();
    merged.reserve(old.size() + static_cast<size_t>(rect.columns()));
    auto it = old.begin();
    for (; it != old.end() && it->column < rect.firstColumn; ++it) merged.push_back(*it);
    for (int32_t c = rect.firstColumn; c <= rect.lastColumn; ++c) {
      Cell cell;
      if (it != old.end() && it->column == c) cell = (it++)->cell;
      fill(r, c, cell);
      if (!IsBlank(cell)) merged.push_back(CellEntry{c, cell});
    }
    for (; it != old.end(); ++it) merged.push_back(*it);
    if (exists) {
      rit->cells.swap(merged);
    } else if (!merged.empty()) {
      Row fresh;
      fresh.index = r;
      fresh.cells = merged;
      rows.insert(rit, std::move(fresh));
    }
  }
}

}  // namespace

Variant ReadValues(Document& document, const Worksheet& sheet, const CellRect& rect,
                   bool value2) {
  CellReader read(document, value2);
  if (rect.rows() == 1 && rect.columns() == 1)
    return read(sheet.At(rect.firstRow, rect.firstColumn));
  CheckTransferSize(rect);
  const int32_t rowCount = static_cast<int32_t>(rect.rows());
  const int32_t columns = static_cast<int32_t>(rect.columns());
  // A large range is read in parts at once, each a run of the range's rows: a part makes
  // its run's elements, then fills those of the cells that exist.
  const size_t cells = static_cast<size_t>(rowCount) * static_cast<size_t>(columns);
  const int parts = platform::PartsFor(cells, kCellsPerPart, kPartsAtOnce);
  auto runOf = [&](int part) {
    return std::make_pair(static_cast<int32_t>(int64_t{rowCount} * part / parts),
                          static_cast<int32_t>(int64_t{rowCount} * (part + 1) / parts));
  };
  std::vector<char> runMade(static_cast<size_t>(parts), 0);
  auto array = std::make_shared<automation::VariantArray>(rowCount, columns,
                                                          automation::VariantArray::Unmade{});
  auto& elements = array->elements();
  const auto& rows = sheet.rows();
  try {
    platform::RunTogetherRethrowing(parts, [&](int part) {
      const auto [from, to] = runOf(part);
      array->MakeEmpty(static_cast<size_t>(from) * columns, static_cast<size_t>(to) * columns);
      runMade[static_cast<size_t>(part)] = 1;
      const auto end = FirstRow(rows, rect.firstRow + to);
      for (auto rit = FirstRow(rows, rect.firstRow + from); rit != end; ++rit) {
        const size_t base = static_cast<size_t>(rit->index - rect.firstRow) * columns;
        for (auto cit = FirstCell(rit->cells, rect.firstColumn);
             cit != rit->cells.end() && cit->column <= rect.lastColumn; ++cit)
          if (cit->cell.kind != CellKind::Empty)
            elements[base + (cit->column - rect.firstColumn)] = read(cit->cell);
      }
    });
  } catch (...) {
    // Runs that never started are made here, so that the array can go.
    for (int part = 0; part < parts; ++part) {
      if (runMade[static_cast<size_t>(part)]) continue;
      const auto [from, to] = runOf(part);
      array->MakeEmpty(static_cast<size_t>(from) * columns, static_cast<size_t>(to) * columns);
    }
    throw;
  }
  return Variant::Array(std::move(array));
}

void WriteValues(Document& document, Worksheet& sheet, const CellRect& rect,
                 const Variant& value) {
  RequireUnlockedCells(document, sheet, rect);
  RequireWholeArrays(document, sheet, rect);
  CellWriter write(document);
  if (value.type() != VarType::ArrayOfVariant) {
    // Convert once; every cell gets the same content with its own style.
    Cell content;
    write(value, content);
    // Emptying visits only the rows that exist, so any size may be emptied.
    if (content.kind != CellKind::Empty) CheckTransferSize(rect);
    uint32_t dateStyle = content.style;
    RewriteCells(
        sheet, rect,
        [&](int32_t, int32_t, Cell& cell) {
          uint32_t style = cell.style;
          cell = content;
          cell.style = style == 0 ? dateStyle : style;
        },
        content.kind != CellKind::Empty);
  } else {
    CheckTransferSize(rect);
    const auto& array = *value.array();
    if (array.rows() < 1 || array.columns() < 1)
      throw automation::AutomationError(automation::kDispETypeMismatch, "Type mismatch");
    const auto& elements = array.elements();
    document.model->ReserveTexts(std::min<size_t>(elements.size(), rect.rows() * rect.columns()));
    RewriteCells(
        sheet, rect,
        [&](int32_t r, int32_t c, Cell& cell) {
          int64_t i = array.rows() == 1 ? 0 : r - rect.firstRow;
          int64_t j = array.columns() == 1 ? 0 : c - rect.firstColumn;
          if (i >= array.rows() || j >= array.columns()) {
            CellWriter::NotAvailable(cell);
            return;
          }
          write(elements[static_cast<size_t>(i * array.columns() + j)], cell);
        },
        true);
  }
  // Values replace the cells' formulas; what depends on the cells follows.
  sheet.RemoveFormulas(rect.firstRow, rect.firstColumn, rect.lastRow, rect.lastColumn);
  CellsChanged(document, sheet, rect.firstRow, rect.firstColumn, rect.lastRow, rect.lastColumn);
  MarkChanged(document);
}

Variant ReadText(const Document& document, const Worksheet& sheet, const CellRect& rect) {
  const Workbook& book = *document.model;
  if (rect.rows() == 1 && rect.columns() == 1) {
    const Cell& cell = sheet.At(rect.firstRow, rect.firstColumn);
    // A text without a format shows as it is: the Variant shares the workbook's copy.
    if (cell.kind == CellKind::Text && cell.style == 0 && cell.text < book.TextCount())
      return book.TextVariantAt(cell.text);
    return Variant::Text(numfmt::DisplayText(book, cell));
  }
  // Several cells: their common text, or Null when they differ.
  int64_t present = 0;
  bool first = true;
  std::u16string common;
  const auto& rows = sheet.rows();
  for (auto rit = FirstRow(rows, rect.firstRow); rit != rows.end() && rit->index <= rect.lastRow;
       ++rit) {
    for (auto cit = FirstCell(rit->cells, rect.firstColumn);
         cit != rit->cells.end() && cit->column <= rect.lastColumn; ++cit) {
      std::u16string text = numfmt::DisplayText(book, cit->cell);
      if (first) {
        common = std::move(text);
        first = false;
      } else if (text != common) {
        return Variant::Null();
      }
      ++present;
    }
  }
  if (present < rect.rows() * rect.columns() && !common.empty()) return Variant::Null();
  return Variant::Text(common);
}

void ClearCells(Document& document, Worksheet& sheet, const CellRect& rect, bool keepFormats) {
  RequireClearableSheet(document, sheet, rect, keepFormats);
  RequireWholeArrays(document, sheet, rect);
  if (!keepFormats) {
    if (rect.firstRow == 1 && rect.firstColumn == 1 && rect.lastRow == kMaxRows &&
        rect.lastColumn == kMaxColumns)
      sheet.ClearAll();
    else
      sheet.ClearRange(rect.firstRow, rect.firstColumn, rect.lastRow, rect.lastColumn);
  } else {
    // Only the cells that exist need a visit.
    for (auto& row : sheet.rows()) {
      if (row.index < rect.firstRow || row.index > rect.lastRow) continue;
      auto& cells = row.cells;
      for (auto& e : cells)
        if (e.column >= rect.firstColumn && e.column <= rect.lastColumn) {
          e.cell.kind = CellKind::Empty;
          e.cell.number = 0;
          e.cell.text = 0;
        }
      cells.erase(std::remove_if(cells.begin(), cells.end(),
                                 [](const CellEntry& e) { return IsBlank(e.cell); }),
                  cells.end());
    }
    sheet.Touch();
    sheet.RemoveFormulas(rect.firstRow, rect.firstColumn, rect.lastRow, rect.lastColumn);
  }
  CellsChanged(document, sheet, rect.firstRow, rect.firstColumn, rect.lastRow, rect.lastColumn);
  MarkChanged(document);
}

}  // namespace quillet::engine::object_model
