#include "engine/csv/csv_writer.h"

#include <algorithm>
#include <vector>

#include "engine/numfmt/display_text.h"
#include "platform/parallel.h"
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

namespace {

// The records of rows first..last (1-based), fields up to lastColumn, each record
// converted to the code page alone: a record holds whole characters.
std::string Records(const Workbook& workbook, const Worksheet& sheet, int32_t first, int32_t last,
                    int32_t lastColumn) {
  // Excel's export starts at A1: columns before the used range become empty fields.
  constexpr int32_t kFirstColumn = 1;
  std::string bytes;
  std::u16string record;
  const auto& rows = sheet.rows();
  auto rowIt = std::lower_bound(rows.begin(), rows.end(), first,
                                [](const Row& row, int32_t index) { return row.index < index; });
  for (int32_t r = first; r <= last; ++r) {
    while (rowIt != rows.end() && rowIt->index < r) ++rowIt;
    record.clear();
    int32_t column = kFirstColumn;
    if (rowIt != rows.end() && rowIt->index == r) {
      for (const CellEntry& entry : rowIt->cells) {
        if (entry.column < kFirstColumn || entry.column > lastColumn) continue;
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
    bytes += platform::WideToAnsi(record);
  }
  return bytes;
}

// A large sheet's records are made in parts at once, each of about this many cells.
constexpr size_t kCellsPerPart = 4096;
constexpr int kPartsAtOnce = 8;

}  // namespace

std::string WriteCsv(const Workbook& workbook) {
  const Worksheet* sheet = ActiveSheetOf(workbook);
  int32_t firstRow, firstColumn, lastRow, lastColumn;
  if (!sheet || !sheet->UsedBounds(firstRow, firstColumn, lastRow, lastColumn))
    return std::string();
  // Excel's export starts at A1: rows before the used range become empty lines.
  firstRow = 1;
  size_t cells = 0;
  for (const Row& row : sheet->rows()) cells += row.cells.size();
  const int32_t records = lastRow - firstRow + 1;
  const int parts =
      platform::PartsFor(cells, kCellsPerPart, kPartsAtOnce, static_cast<uint64_t>(records));
  if (parts == 1) return Records(workbook, *sheet, firstRow, lastRow, lastColumn);
  // Parts of as many records each, joined in order.
  std::vector<std::string> pieces(static_cast<size_t>(parts));
  auto partStart = [&](int part) { return firstRow + static_cast<int32_t>(int64_t{records} * part / parts); };
  platform::RunTogetherRethrowing(parts, [&](int part) {
    pieces[static_cast<size_t>(part)] = Records(workbook, *sheet, partStart(part), partStart(part + 1) - 1, lastColumn);
  });
  size_t size = 0;
  for (const auto& piece : pieces) size += piece.size();
  std::string bytes;
  bytes.reserve(size);
  for (const auto& piece : pieces) bytes += piece;
  return bytes;
}

}  // namespace quillet::engine::formats
