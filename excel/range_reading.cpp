#include "excel/range_reading.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>

#include "automation/dispids.h"
#include "excel/failure_cause.h"
#include "excel/message_texts.h"
#include "excel/range_counts.h"
#include "platform/parallel.h"
#include "table/text_conversion.h"

namespace quillet::excel {

namespace dispid = automation::dispid;
using automation::AutomationError;
using automation::HResult;
using automation::VarType;
using automation::VariantArray;

namespace {

// A part's texts take about as many bytes a row as its first this many rows.
constexpr int kSampleRows = 64;

// Room in a part's columns for the cells of rows [from, to) (the header row not among
// them), and, once sampled rows of them are made, for texts as long as theirs.
void ReserveColumns(std::vector<table::TextColumn>& columns, int from, int to, int sampled) {
  const size_t cells = static_cast<size_t>(to - from);
  for (table::TextColumn& column : columns) {
    size_t bytes = 0;
    if (sampled > 0) {
      bytes = column.LiveBytes() * cells / static_cast<size_t>(sampled);
      bytes += bytes / 16 + 64;
    }
    column.Reserve(cells, bytes);
  }
}

// Corners far beyond the used range could ask for more empty cells than memory holds: a
// block larger than both the used range and this many cells is refused.
constexpr int64_t kMaxReadCells = int64_t{1} << 24;

// A block of many cells is converted to texts on several threads at once, one for about
// this many cells at least; each thread takes the next piece of rows when it is done with
// one, a few pieces a thread, so that a thread the machine runs less often takes fewer.
constexpr int64_t kCellsPerPart = 65536;
constexpr int kPartsAtOnce = 8;
constexpr int kPiecesPerThread = 4;

std::string CellErrorName(HResult code) {
  switch (static_cast<uint32_t>(code)) {
    case 0x800A07D0u: return "#NULL!";
    case 0x800A07D7u: return "#DIV/0!";
    case 0x800A07DFu: return "#VALUE!";
    case 0x800A07E7u: return "#REF!";
    case 0x800A07EDu: return "#NAME?";
    case 0x800A07F4u: return "#NUM!";
    case 0x800A07FAu: return "#N/A";
    case 0x800A07FDu: return "#SPILL!";
    default: break;
  }
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "error 0x%08X", static_cast<unsigned>(code));
  return buffer;
}

// The used range's values as a block with its bounds; a single cell comes back from
// Excel as a plain value and is treated as a 1x1 block.
class ValueBlock {
 public:
  explicit ValueBlock(Variant values) : values_(std::move(values)) {
    if (values_.type() == VarType::ArrayOfVariant && values_.array()) {
      array_ = values_.array().get();
    }
  }
  // Frees the value of an element that is no longer needed, when no one else holds the
  // array (the block then owns it alone and may change it).
  void Drop(int row, int column) {
    if (!array_ || values_.array().use_count() != 1 || row < rowLower() || row > rowUpper() ||
        column < columnLower() || column > columnUpper()) {
      return;
    }
    array_->At(row, column) = Variant();
  }
  // Drops the values; the bounds stay. With everyDropped (each element was dropped), an
  // array held by the block alone holds nothing but its storage, which is freed apart.
  void Release(bool everyDropped) {
    rowLower_ = rowLower();
    rowUpper_ = rowUpper();
    columnLower_ = columnLower();
    columnUpper_ = columnUpper();
    released_ = true;
    if (everyDropped && array_ && values_.array().use_count() == 1) {
      try {
        platform::ReleaseLater([storage = std::move(values_)]() mutable { storage = Variant(); });
      } catch (...) {
        // Out of memory: freed here.
      }
    }
    array_ = nullptr;
    values_ = Variant();
  }
  int rowLower() const { return released_ ? rowLower_ : array_ ? array_->rowLower() : 1; }
  int rowUpper() const { return released_ ? rowUpper_ : array_ ? array_->rowUpper() : 1; }
  int columnLower() const { return released_ ? columnLower_ : array_ ? array_->columnLower() : 1; }
  int columnUpper() const { return released_ ? columnUpper_ : array_ ? array_->columnUpper() : 1; }
  // Indexes outside the block read as an empty cell.
  const Variant& At(int row, int column) const {
    static const Variant kEmpty;
    if (row < rowLower() || row > rowUpper() || column < columnLower() ||
        column > columnUpper()) {
      return kEmpty;
    }
    return array_ ? array_->At(row, column) : values_;
  }

 private:
  Variant values_;
  VariantArray* array_ = nullptr;
  bool released_ = false;
  int rowLower_ = 1, rowUpper_ = 1, columnLower_ = 1, columnUpper_ = 1;
};

// "C5" for the element (row, column) of the used range's value block; the range's own
// origin gives the sheet address.
std::string CellAddress(const ExcelRange& usedRange, const ValueBlock& block, int row,
                        int column) {
  try {
    const int firstRow = IntProperty(usedRange, dispid::kRangeRow);
    const int firstColumn = IntProperty(usedRange, dispid::kRangeColumn);
    if (firstRow > 0 && firstColumn > 0) {
      return ColumnLetters(firstColumn + column - block.columnLower()) +
             table::IntToText(firstRow + row - block.rowLower());
    }
  } catch (const AutomationError&) {
  }
  return "at row " + table::IntToText(row) + ", column " + table::IntToText(column) +
         " of the used range";
}

}  // namespace

std::string ColumnLetters(int n) {
  std::string letters;
  while (n > 0) {
    letters.insert(letters.begin(), static_cast<char>('A' + (n - 1) % 26));
    n = (n - 1) / 26;
  }
  return letters;
}

Result Read(ExcelSession& session, table::DataTable* table, bool noHeader, bool padHeaderOnly,
            const std::string& topLeft, const std::string& bottomRight, JobEvents* events) {
  if (!table) return Result::Fail(ResultCode::Failed);
  Variant used;
  session.excelSheet.Get(dispid::kWorksheetUsedRange, used);
  session.excelRange.AttachVariant(used);
  Variant values;
  session.excelRange.Get(dispid::kRangeValue, values, {session.omittedArg.value});
  ValueBlock block(std::move(values));

  int firstRow = block.rowLower(), lastRow = block.rowUpper();
  int firstCol = block.columnLower(), lastCol = block.columnUpper();
  // Addresses count from A1 and index the block directly, whatever cell it starts at.
  auto cornerOf = [&](const std::string& address, int& row, int& col) {
    Variant corner;
    session.excelSheet.Get(dispid::kWorksheetRange, corner,
                           {table::TextToVariant("A1"), table::TextToVariant(address)});
    ExcelRange cornerRange;
    cornerRange.AttachVariant(corner);
    row = RangeCount(cornerRange, dispid::kRangeRows);
    col = RangeCount(cornerRange, dispid::kRangeColumns);
  };
  table::WideText refused;  // the cause when Excel refuses a corner's address
  auto corner = [&](const char* option, const std::string& address, int& row, int& col) {
    if (address.empty() || !refused.empty()) return;
    try {
      cornerOf(address, row, col);
    } catch (...) {
      refused = Because(std::string("The corner \"") + option + "\" " + Quoted(address) +
                        " is not a cell address");
    }
  };
  corner("TL", topLeft, firstRow, firstCol);
  corner("BR", bottomRight, lastRow, lastCol);
  if (!refused.empty()) return Result::Fail(ResultCode::Failed, table::WideText(), refused);

  // Every text first, so that a cell that cannot be read leaves the table untouched.
  const int64_t rowCount = lastRow >= firstRow ? int64_t{lastRow} - firstRow + 1 : 0;
  const int64_t colCount = lastCol >= firstCol ? int64_t{lastCol} - firstCol + 1 : 0;
  const int64_t usedCells = (int64_t{block.rowUpper()} - block.rowLower() + 1) *
                           (int64_t{block.columnUpper()} - block.columnLower() + 1);
  if (rowCount * colCount > std::max(usedCells, kMaxReadCells)) {
    const std::string why = "A block of " + std::to_string(rowCount) + " rows and " +
                            std::to_string(colCount) + " columns is too large to read";
    return Result::Fail(ResultCode::Failed, texts::kReadFailed + table::NarrowToWide(why),
                        Because(why, table::WideText()));
  }
  // A table that is still empty takes the data rows as whole columns, made in place;
  // otherwise the texts are kept in reading order and set cell by cell.
  const bool asColumns = table->ColumnCount() == 0 && !noHeader && rowCount > 1 && colCount > 0;
  // Whole columns are made by each part for its rows and joined once all are made.
  std::vector<std::string> texts(static_cast<size_t>(asColumns ? colCount : rowCount * colCount));
  const int64_t cells = rowCount * colCount;
  const int threads = platform::PartsFor(static_cast<uint64_t>(cells), kCellsPerPart, kPartsAtOnce,
                                         static_cast<uint64_t>(rowCount));
  const int parts = threads == 1 ? 1 : static_cast<int>(std::min<int64_t>(threads * kPiecesPerThread, rowCount));
  std::vector<std::vector<table::TextColumn>> partColumns(
      static_cast<size_t>(asColumns ? parts : 0),
      std::vector<table::TextColumn>(static_cast<size_t>(colCount)));
  auto keep = [&](int part, int i, int j, const std::string& text) {
    const size_t row = static_cast<size_t>(i - firstRow), col = static_cast<size_t>(j - firstCol);
    if (!asColumns)
      texts[row * static_cast<size_t>(colCount) + col] = text;
    else if (row == 0)
      texts[col] = text;  // the header row
    else
      partColumns[static_cast<size_t>(part)][col].Append(text);
  };

  // Rows are converted in parts, a large block's parts on several threads at once; each
  // part stops at its first cell that cannot be read, and the first of those counts.
  struct Stop {
    int64_t at = INT64_MAX;  // the cell's place in reading order
    int row = 0, column = 0;
    std::exception_ptr caught;  // null for an error value
  };
  auto convert = [&](int part, int from, int to, Stop& stop) {
    // A part's columns get room for all its cells at once, and for their texts once the
    // first rows show how long they are: growing step by step would leave the memory of
    // every smaller buffer behind.
    const int sample = from + std::min(to - from, kSampleRows);
    std::string text;  // one buffer for every cell of the part
    if (asColumns) ReserveColumns(partColumns[static_cast<size_t>(part)], from, to, 0);
    for (int i = from; i < to; ++i) {
      if (asColumns && i == sample && i > from)
        ReserveColumns(partColumns[static_cast<size_t>(part)], from, to, i - from);
      for (int j = firstCol; j <= lastCol; ++j) {
        const Variant& cell = block.At(i, j);
        const int64_t at = (int64_t{i} - firstRow) * colCount + (j - firstCol);
        if (cell.type() == VarType::Error) {
          stop = Stop{at, i, j, nullptr};
          return;
        }
        try {
          table::VariantToTextInto(cell, text);
          keep(part, i, j, text);
        } catch (...) {
          stop = Stop{at, i, j, std::current_exception()};
          return;
        }
      }
      // What a row held is freed as soon as its texts are made.
      for (int j = firstCol; j <= lastCol; ++j) block.Drop(i, j);
    }
  };
  std::vector<Stop> stops(static_cast<size_t>(parts));
  if (colCount > 0) {
    std::atomic<int> nextPart{0};
    platform::RunTogether(threads, [&](int) {
      for (int part = nextPart++; part < parts; part = nextPart++) {
        const int from = firstRow + static_cast<int>(rowCount * part / parts);
        const int to = firstRow + static_cast<int>(rowCount * (part + 1) / parts);
        convert(part, from, to, stops[static_cast<size_t>(part)]);
      }
    });
  }
  const Stop stop = *std::min_element(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
    return a.at < b.at;
  });
  const int64_t made = std::min(stop.at, cells);
  if (events) {
    for (int64_t done = kProgressCells; done <= made; done += kProgressCells)
      events->OnStepProgress(CellProgressText("Reading", done, cells));
  }
  if (stop.at != INT64_MAX && !stop.caught) {
    const std::string why = "Cell " + CellAddress(session.excelRange, block, stop.row, stop.column) +
                            " holds " + CellErrorName(block.At(stop.row, stop.column).errorValue());
    return Result::Fail(ResultCode::Failed, texts::kReadFailed + table::NarrowToWide(why),
                        Because(why + ", and a read stops at the first error value",
                                table::WideText()));
  }
  if (stop.caught) {
    try {
      std::rethrow_exception(stop.caught);
    } catch (const AutomationError&) {
      const table::WideText description = CaughtDescription();
      const std::string why = "Cell " + CellAddress(session.excelRange, block, stop.row, stop.column) +
                              " holds a value that cannot be read as text";
      return Result::Fail(ResultCode::Failed, texts::kReadFailed + table::NarrowToWide(why),
                          Because(why, description));
    }
  }

  // The values are no longer needed once every text is made.
  // A small block's storage is freed at once: freeing apart would gain nothing.
  block.Release(threads > 1 && firstRow <= block.rowLower() && lastRow >= block.rowUpper() &&
                firstCol <= block.columnLower() && lastCol >= block.columnUpper());

  if (asColumns) {
    // The parts' pieces of each column are joined, a large block's columns at once.
    std::vector<table::TextColumn> joined(static_cast<size_t>(colCount));
    auto join = [&](size_t col) {
      size_t cellsInAll = 0, bytesInAll = 0;
      for (const auto& ofPart : partColumns) {
        cellsInAll += ofPart[col].CellCount();
        bytesInAll += ofPart[col].LiveBytes();
      }
      joined[col].Reserve(cellsInAll, bytesInAll);
      for (const auto& ofPart : partColumns) joined[col].AppendColumn(ofPart[col]);
    };
    // A column a thread where the machine has the threads for it.
    const int joiners = threads == 1 ? 1
                                     : static_cast<int>(std::min<int64_t>(
                                           colCount, std::max(threads, platform::ProcessorCount() - 1)));
    platform::RunTogetherRethrowing(joiners, [&](int joiner) {
      for (size_t col = static_cast<size_t>(joiner); col < joined.size(); col += static_cast<size_t>(joiners))
        join(col);
    });
    // A large read's parts' columns go while the table is delivered.
    if (threads > 1) {
      try {
        platform::ReleaseLater([pieces = std::make_shared<decltype(partColumns)>(std::move(partColumns))] {});
      } catch (...) {
        // Out of memory: freed here.
      }
    }
    for (int j = firstCol; j <= lastCol; ++j) {
      const size_t col = static_cast<size_t>(j - firstCol);
      const std::string& name = texts[col];
      table->AddColumnWithCells(name.empty() ? ColumnLetters(j) : name, std::move(joined[col]));
    }
    return Result::Ok();
  }
  size_t next = 0;
  int dataRow = 0;
  for (int i = firstRow; rowCount > 0 && i <= lastRow; ++i) {
    const bool dataRowHere = noHeader || i != firstRow;
    int dataCol = 0;
    for (int j = firstCol; colCount > 0 && j <= lastCol; ++j) {
      std::string& text = texts[next++];
      if (dataRowHere) {
        table->SetCell(table::ColumnIndex(dataCol), table::RowIndex(dataRow), std::move(text),
                       true);
        ++dataCol;
      } else {
        table->AddColumn(text.empty() ? ColumnLetters(j) : text, std::string());
        if (firstRow == lastRow && padHeaderOnly) {
          table->SetCell(table::ColumnIndex(0), table::RowIndex(0), std::string(), true);
        }
      }
    }
    if (dataRowHere) ++dataRow;
  }
  return Result::Ok();
}

}  // namespace quillet::excel
