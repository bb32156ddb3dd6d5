#include "excel/range_writing.h"

#include "automation/dispids.h"
#include "excel/message_texts.h"
#include "excel/range_counts.h"
#include "table/text_conversion.h"

namespace quillet::excel {

namespace dispid = automation::dispid;
using automation::VariantArray;

namespace {

// Excel receives the block's sizes as 16-bit integers.
constexpr int64_t kMaxBlockSide = 32767;

}  // namespace

Result Write(ExcelSession& session, const table::DataTable* table, bool noHeader,
             bool freshSheet, const std::string& topLeft) {
  if (!table || table->RowCount() == 0 || table->ColumnCount() == 0 ||
      session.excelSheet.IsEmpty()) {
    return Result::Fail(ResultCode::Failed);
  }
  const int offset = session.settings.dataOffset;
  const bool header = !noHeader && freshSheet;
  const int64_t rows = int64_t{table->RowCount()} + (header ? 1 : 0);
  const int64_t cols = int64_t{table->ColumnCount()} - offset;
  if (cols < 1) {
    return Result::Fail(ResultCode::Failed,
                        texts::kWriteFailed +
                            table::NarrowToWide("The data offset " + table::IntToText(offset) +
                                                " leaves no column of " +
                                                table::IntToText(table->ColumnCount()) +
                                                " to write"));
  }
  if (rows > kMaxBlockSide || cols > kMaxBlockSide) {
    return Result::Fail(ResultCode::Failed,
                        texts::kWriteFailed +
                            table::NarrowToWide("A block of " + std::to_string(rows) +
                                                " rows and " + std::to_string(cols) +
                                                " columns is larger than 32767 rows or columns"));
  }

  std::string start;
  if (!freshSheet && topLeft.empty()) {
    start = "A" + table::IntToText(RowBelowUsedRange(session.excelSheet));
  } else {
    start = topLeft.empty() ? "A1" : topLeft;
  }
  Variant cell;
  session.excelSheet.Get(dispid::kWorksheetRange, cell,
                         {table::TextToVariant(start), session.omittedArg.value});
  session.excelRange.AttachVariant(cell);
  Variant resized;
  session.excelRange.Get(dispid::kRangeResize, resized,
                         {Variant::I2(static_cast<int16_t>(rows)),
                          Variant::I2(static_cast<int16_t>(cols))});
  session.excelRange.AttachVariant(resized);

  auto block = std::make_shared<VariantArray>(static_cast<int32_t>(rows),
                                              static_cast<int32_t>(cols), 0, 0);
  std::vector<Variant>& elements = block->elements();
  size_t k = 0;
  for (int64_t i = 0; i < rows; ++i) {
    for (int64_t j = 0; j < cols; ++j) {
      const int col = static_cast<int>(offset + j);
      if (header && i == 0) {
        elements[k++] = table::TextToVariant(table->ColumnName(col));
      } else {
        const int row = static_cast<int>(header ? i - 1 : i);
        elements[k++] = table::TextToVariant(table->GetCell(col, row));
      }
    }
  }
  session.excelRange.Put(dispid::kRangeValue, Variant::Array(block), {session.omittedArg.value});
  return Result::Ok();
}

}  // namespace quillet::excel
