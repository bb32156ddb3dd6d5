#include "engine/csv/csv_writer.h"

#include "engine/numfmt/display_text.h"
#include "platform/platform.h"

namespace quillet::engine::formats {

namespace {

bool NeedsQuotes(std::u16string_view text) {
  for (char16_t c : text)
    if (c == u',' || c == u'"' || c == u'\n' || c == u'\r') return true;
  return false;
}

void AppendField(std::u16string& out, std::u16string_view text) {
  if (!NeedsQuotes(text)) {
    out += text;
    return;
  }
  out += u'"';
  for (char16_t c : text) {
    if (c == u'"') out += u'"';
    out += c;
  }
  out += u'"';
}

}  // namespace

const Worksheet* ActiveSheetOf(const Workbook& workbook) {
  const auto& sheets = workbook.sheets();
  if (sheets.empty()) return nullptr;
  int index = workbook.activeSheet();
  if (index < 0 || index >= static_cast<int>(sheets.size())) index = 0;
  return sheets[static_cast<size_t>(index)].get();
}

std::string WriteCsv(const Workbook& workbook) {
  const Worksheet* sheet = ActiveSheetOf(workbook);
  int32_t firstRow, firstColumn, lastRow, lastColumn;
  if (!sheet || !sheet->UsedBounds(firstRow, firstColumn, lastRow, lastColumn))
    return std::string();
  // Excel's export starts at A1: rows and columns before the used range become empty
  // lines and fields.
  firstRow = 1;
  firstColumn = 1;

  std::string bytes;
  std::u16string record;
  const auto& rows = sheet->rows();
  auto rowIt = rows.begin();
  for (int32_t r = firstRow; r <= lastRow; ++r) {
    while (rowIt != rows.end() && rowIt->index < r) ++rowIt;
    record.clear();
    int32_t column = firstColumn;
    if (rowIt != rows.end() && rowIt->index == r) {
      for (const CellEntry& entry : rowIt->cells) {
        if (entry.column < firstColumn || entry.column > lastColumn) continue;
        for (; column < entry.column; ++column) record += u',';
        const Cell& cell = entry.cell;
        // A text without a format shows as it is: taken from the workbook, not copied.
        if (cell.kind == CellKind::Text && cell.style == 0)
          AppendField(record, cell.text < workbook.TextCount() ? workbook.TextAt(cell.text) : std::u16string_view());
        else if (cell.kind != CellKind::Empty)
          AppendField(record, numfmt::DisplayText(workbook, cell));
      }
    }
    for (; column < lastColumn; ++column) record += u',';
    record += u"\r\n";
    // Each record converted alone: a record holds whole characters.
    bytes += platform::WideToAnsi(record);
  }
  return bytes;
}

}  // namespace quillet::engine::formats
