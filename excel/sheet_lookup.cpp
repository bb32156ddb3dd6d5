#include "excel/sheet_lookup.h"

#include "automation/dispids.h"
#include "excel/range_counts.h"
#include "excel/workbook_operations.h"
#include "table/text_conversion.h"

namespace quillet::excel {

namespace dispid = automation::dispid;
using automation::VarType;

namespace xl = automation::xl;

int FindKeyCell(ExcelSession& session, ExcelWorkbook& workbook, ExcelWorksheet& sheet,
                ExcelRange& found, const std::string& key, const std::string& keyColumn) {
  const Variant& omitted = session.omittedArg.value;
  if (sheet.IsEmpty()) {
    if (workbook.IsEmpty()) return 16;
    Variant collection;
    workbook.Get(dispid::kWorkbookSheets, collection);
    ExcelWorksheets sheets;
    sheets.AttachVariant(collection);
    for (int i = 1;; ++i) {
      if (i > IntProperty(sheets, dispid::kCollectionCount)) break;
      Variant item;
      sheets.Get(dispid::kCollectionItem, item, {Variant::I2(static_cast<int16_t>(i))});
      ExcelWorksheet candidate;
      candidate.AttachVariant(item);
      // An empty item would search every sheet again; it cannot hold the key.
      if (candidate.IsEmpty()) continue;
      if (FindKeyCell(session, workbook, candidate, found, key, keyColumn) == 0) {
        sheet = candidate;
        return 0;
      }
    }
    return 16;
  }

  ExcelRange area;
  Variant areaValue;
  if (!keyColumn.empty()) {
    // Rows 1 to the used range's last row, wherever the used range begins.
    const int lastRow = RowBelowUsedRange(sheet) - 1;
    sheet.Get(dispid::kWorksheetRange, areaValue,
              {table::TextToVariant(keyColumn + "1"),
               table::TextToVariant(keyColumn + table::IntToText(lastRow))});
  } else {
    sheet.Get(dispid::kWorksheetCells, areaValue);
  }
  area.AttachVariant(areaValue);

  Variant match;
  area.Call(dispid::kRangeFind,
            {table::TextToVariant(key), omitted, Variant::I4(xl::kValues),  // cell values, part of the cell, by columns, forward
             Variant::I4(xl::kPart), Variant::I4(xl::kByColumns), Variant::I4(xl::kNext),
             Variant::I4(0), omitted, omitted},
            &match);
  // No match comes back as Nothing: an empty value or a null object.
  if (match.type() != VarType::Dispatch || !match.object()) return 16;
  found.AttachVariant(match);
  return 0;
}

int LookupValue(ExcelSession& session, const std::string& path, ExcelWorkbook& workbook,
                const std::string& key, const std::string& valueColumn, std::string& value,
                std::string& sheetName, table::WideText& message, const std::string& keyColumn,
                ExcelWorksheet& sheet, int& rowCache) {
  if (workbook.IsEmpty()) {
    int createMode = 0;
    const int r = Open(session, workbook, path, message, createMode);
    if (r != 0) return r;
    if (workbook.IsEmpty()) return 16;
  }
  if (sheet.IsEmpty() && !sheetName.empty()) {
    int sheetMode = 0;
    const int r = SelectSheet(session, workbook, sheet, sheetName, message, sheetMode);
    if (r != 0) return r;
  }
  if (rowCache == -1) {
    ExcelRange found;
    const int r = FindKeyCell(session, workbook, sheet, found, key, keyColumn);
    if (r != 0) return r;
    rowCache = IntProperty(found, dispid::kRangeRow);
  }
  Variant name;
  if (sheet.Get(dispid::kWorksheetName, name)) sheetName = table::BStrToText(name.text());

  const std::string address = valueColumn + table::IntToText(rowCache);
  try {
    Variant cellValue;
    sheet.Get(dispid::kWorksheetRange, cellValue,
              {table::TextToVariant(address), table::TextToVariant(address)});
    ExcelRange cell;
    cell.AttachVariant(cellValue);
    Variant text;
    if (cell.Get(dispid::kRangeText, text)) value = table::BStrToText(text.text());
  } catch (...) {
    // An address Excel does not accept (an empty value column, for one) reads nothing.
  }
  return 0;
}

}  // namespace quillet::excel
