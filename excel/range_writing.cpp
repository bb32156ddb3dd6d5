#include "excel/range_writing.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "automation/dispids.h"
#include "excel/failure_cause.h"
#include "excel/message_texts.h"
#include "excel/range_counts.h"
#include "excel/range_reading.h"
#include "platform/parallel.h"
#include "table/text_conversion.h"

namespace quillet::excel {

namespace dispid = automation::dispid;
using automation::VariantArray;

namespace {

// Excel receives a block's sizes as 16-bit integers, so a larger table goes in blocks of
// at most this many rows and columns.
constexpr int64_t kMaxBlockSide = 32767;
constexpr int64_t kSheetRows = 1048576;
constexpr int64_t kSheetColumns = 16384;
// A large block's texts become Variants in runs of about this many cells at once.
constexpr int64_t kCellsPerRun = 4096;
constexpr int kRunsAtOnce = 8;

// A cell address such as "C5" or "$C$5" (1-based row and column); false for anything
// else, a name or a range of several cells.
bool ParseCellAddress(const std::string& text, int64_t& row, int64_t& column) {
  size_t i = 0;
  if (i < text.size() && text[i] == '$') ++i;
  column = 0;
  const size_t lettersStart = i;
  for (; i < text.size() && i - lettersStart < 3; ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c < 'A' || c > 'Z') break;
    column = column * 26 + (c - 'A' + 1);
  }
  if (i == lettersStart) return false;
  if (i < text.size() && text[i] == '$') ++i;
  row = 0;
  const size_t digitsStart = i;
  for (; i < text.size() && i - digitsStart < 8; ++i) {
    if (text[i] < '0' || text[i] > '9') break;
    row = row * 10 + (text[i] - '0');
  }
  return i == text.size() && i > digitsStart && row >= 1 && row <= kSheetRows &&
         column <= kSheetColumns;
}

// The part of the table that one block holds: rows [firstRow, firstRow + rows) and
// columns [firstColumn, firstColumn + cols) of the whole block (header row included).
struct BlockPart {
  int64_t firstRow, rows, firstColumn, cols;
};

// Counts the cells of a write and tells events every kProgressCells of them.
struct WriteProgress {
  JobEvents* events;
  int64_t total;
  int64_t done = 0;

  void Step() {
    if (events && ++done % kProgressCells == 0) {
      events->OnStepProgress(CellProgressText("Writing", done, total));
    }
  }
};

// Sizes the range at start to the part and assigns the part's texts in one Value call.
void WritePart(ExcelSession& session, const table::DataTable& table, int offset, bool header,
               const std::string& start, const BlockPart& part, WriteProgress& progress) {
  Variant cell;
  session.excelSheet.Get(dispid::kWorksheetRange, cell,
                         {table::TextToVariant(start), session.omittedArg.value});
  session.excelRange.AttachVariant(cell);
  Variant resized;
  session.excelRange.Get(dispid::kRangeResize, resized,
                         {Variant::I2(static_cast<int16_t>(part.rows)),
                          Variant::I2(static_cast<int16_t>(part.cols))});
  session.excelRange.AttachVariant(resized);

  auto block = std::make_shared<VariantArray>(static_cast<int32_t>(part.rows),
                                              static_cast<int32_t>(part.cols), 0, 0);
  automation::VariantElements& elements = block->elements();
  // The texts of a large block become Variants in runs of rows on several threads, each
  // run with a store of its own; progress is told afterwards, in order and in the same
  // steps, up to the cell that failed if one did.
  const int runs = platform::PartsFor(static_cast<uint64_t>(part.rows * part.cols), kCellsPerRun,
                                      kRunsAtOnce, static_cast<uint64_t>(part.rows));
  auto runStart = [&](int run) { return part.firstRow + part.rows * run / runs; };
  std::vector<int64_t> made(static_cast<size_t>(runs), 0);
  std::vector<std::exception_ptr> failures(static_cast<size_t>(runs));
  platform::RunTogether(runs, [&](int run) {
    int64_t& count = made[static_cast<size_t>(run)];
    try {
      table::TextVariants texts;
      size_t k = static_cast<size_t>((runStart(run) - part.firstRow) * part.cols);
      for (int64_t i = runStart(run); i < runStart(run + 1); ++i) {
        for (int64_t j = part.firstColumn; j < part.firstColumn + part.cols; ++j, ++count) {
          const int col = static_cast<int>(offset + j);
          if (header && i == 0) {
            elements[k++] = texts(table.ColumnName(col));
          } else {
            const int row = static_cast<int>(header ? i - 1 : i);
            elements[k++] = texts(table.CellAt(table::ColumnIndex(col), table::RowIndex(row)));
          }
        }
      }
    } catch (...) {
      failures[static_cast<size_t>(run)] = std::current_exception();
    }
  });
  for (size_t run = 0; run < made.size(); ++run) {
    for (int64_t n = 0; n < made[run]; ++n) progress.Step();
    if (failures[run]) std::rethrow_exception(failures[run]);
  }
  if (session.settings.typed)
    session.excelRange.Put(dispid::kRangeFormula, Variant::Array(block));  // typed as Excel types input
  else
    session.excelRange.Put(dispid::kRangeValue, Variant::Array(block), {session.omittedArg.value});
}

}  // namespace

Result Write(ExcelSession& session, const table::DataTable* table, bool noHeader,
             bool freshSheet, const std::string& topLeft, JobEvents* events) {
  if (!table || table->RowCount() == 0 || table->ColumnCount() == 0) {
    return Result::Fail(ResultCode::Failed, table::WideText(),
                        Because("There is no table to write: no cells were passed as "
                                "parameters",
                                table::WideText()));
  }
  if (session.excelSheet.IsEmpty()) {
    return Result::Fail(ResultCode::Failed, table::WideText(),
                        Because("There is no sheet to write the table into", table::WideText()));
  }
  const int offset = session.settings.dataOffset;
  const bool header = !noHeader && freshSheet;
  const int64_t rows = int64_t{table->RowCount()} + (header ? 1 : 0);
  const int64_t cols = int64_t{table->ColumnCount()} - offset;
  if (cols < 1) {
    const std::string why = "The data offset " + table::IntToText(offset) +
                            " leaves no column of " + table::IntToText(table->ColumnCount()) +
                            " to write";
    return Result::Fail(ResultCode::Failed, texts::kWriteFailed + table::NarrowToWide(why),
                        Because(why + " (option \"dataoffset\")", table::WideText()));
  }

  // The start is fixed once: later blocks lie below and beside it, whatever the used
  // range says meanwhile (rows of empty texts do not extend it).
  std::string start;
  if (!freshSheet && topLeft.empty()) {
    start = "A" + table::IntToText(RowBelowUsedRange(session.excelSheet));
  } else {
    start = topLeft.empty() ? "A1" : topLeft;
  }
  const std::string size = std::to_string(rows) + " rows and " + std::to_string(cols) + " columns";
  int64_t startRow = 0, startColumn = 0;
  const bool address = ParseCellAddress(start, startRow, startColumn);
  if (address && (startRow + rows - 1 > kSheetRows || startColumn + cols - 1 > kSheetColumns)) {
    const std::string why = "A block of " + size + " from " + start +
                            " runs past the last row (1048576) or column (XFD) of the sheet";
    return Result::Fail(ResultCode::Failed, texts::kWriteFailed + table::NarrowToWide(why),
                        Because(why, table::WideText()));
  }
  WriteProgress progress{events, rows * cols};
  if (rows <= kMaxBlockSide && cols <= kMaxBlockSide) {
    try {
      WritePart(session, *table, offset, header, start, {0, rows, 0, cols}, progress);
    } catch (...) {
      // The start is no cell Excel knows (a cell beyond XFD, a name that is not defined);
      // the failure ends the write as before, now with its cause.
      if (address) throw;
      const std::string what = topLeft.empty() ? "The first free row, cell " + Quoted(start) + ","
                                               : "The top-left cell (option \"TL\") " +
                                                     Quoted(start);
      return Result::Fail(ResultCode::Failed, table::WideText(),
                          Because(what + " is not a cell of the sheet"));
    }
    return Result::Ok();
  }
  if (!address) {
    const std::string why = "A block of " + size +
                            " is written in parts, which needs a cell address as its start, "
                            "not \"" + start + "\"";
    return Result::Fail(ResultCode::Failed, texts::kWriteFailed + table::NarrowToWide(why),
                        Because(why + " (option \"TL\")", table::WideText()));
  }
  for (int64_t firstRow = 0; firstRow < rows; firstRow += kMaxBlockSide) {
    for (int64_t firstColumn = 0; firstColumn < cols; firstColumn += kMaxBlockSide) {
      const BlockPart part{firstRow, std::min(kMaxBlockSide, rows - firstRow), firstColumn,
                           std::min(kMaxBlockSide, cols - firstColumn)};
      const std::string partStart = ColumnLetters(static_cast<int>(startColumn + firstColumn)) +
                                    table::IntToText(static_cast<int>(startRow + firstRow));
      WritePart(session, *table, offset, header, partStart, part, progress);
    }
  }
  return Result::Ok();
}

}  // namespace quillet::excel
