#include "excel/sheet_lookup.h"

#include "automation/dispids.h"
#include "excel/failure_cause.h"
#include "excel/range_counts.h"
#include "excel/workbook_operations.h"
#include "table/text_conversion.h"

namespace quillet::excel {

namespace dispid = automation::dispid;
using automation::VarType;

namespace xl = automation::xl;

Result FindKeyCell(ExcelSession& session, ExcelWorkbook& workbook, ExcelWorksheet& sheet,
                   ExcelRange& found, const std::string& key, const std::string& keyColumn) {
  const Variant& omitted = session.omittedArg.value;
  if (sheet.IsEmpty()) {
    if (workbook.IsEmpty()) return Result::Fail(ResultCode::Failed);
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
      if (FindKeyCell(session, workbook, candidate, found, key, keyColumn).ok()) {
        sheet = candidate;
        return Result::Ok();
      }
    }
    return Result::Fail(ResultCode::Failed);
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
  if (match.type() != VarType::Dispatch || !match.object()) return Result::Fail(ResultCode::Failed);
  found.AttachVariant(match);
  return Result::Ok();
}

LookupOutcome LookupValue(ExcelSession& session, const LookupRequest& request, LookupState& state,
                          const std::string& valueColumn) {
  ExcelWorkbook& workbook = state.workbook;
  ExcelWorksheet& sheet = state.sheet;
  if (workbook.IsEmpty()) {
    const OpenOutcome opened = Open(session, workbook, request.path, 0);
    if (!opened.result.ok()) return {opened.result};
    if (workbook.IsEmpty()) {
      return {Result::Fail(ResultCode::Failed, table::WideText(),
                           Because("The workbook " + Quoted(request.path) +
                                       " gave no workbook object",
                                   table::WideText()))};
    }
  }
  if (sheet.IsEmpty() && !state.sheetName.empty()) {
    const SheetOutcome selected = SelectSheet(session, workbook, sheet, state.sheetName, 0);
    if (!selected.result.ok()) return {selected.result};
  }
  if (state.row == -1) {
    ExcelRange found;
    Result r = FindKeyCell(session, workbook, sheet, found, request.key, request.keyColumn);
    if (!r.ok()) {
      std::string where = request.keyColumn.empty() ? "any cell" : "column " + request.keyColumn;
      where += state.sheetName.empty() ? " of any sheet" : " of sheet " + Quoted(state.sheetName);
      r.cause = Because("The key " + Quoted(request.key) + " (option \"mapkey\") is in no " +
                            where + " of " + Quoted(request.path),
                        table::WideText());
      return {r};
    }
    state.row = IntProperty(found, dispid::kRangeRow);
  }
  Variant name;
  if (sheet.Get(dispid::kWorksheetName, name)) state.sheetName = table::BStrToText(name.text());

  LookupOutcome outcome;
  const std::string address = valueColumn + table::IntToText(state.row);
  try {
    Variant cellValue;
    const Variant cellAddress = table::TextToVariant(address);  // both ends of the range
    sheet.Get(dispid::kWorksheetRange, cellValue, {cellAddress, cellAddress});
    ExcelRange cell;
    cell.AttachVariant(cellValue);
    Variant text;
    if (cell.Get(dispid::kRangeText, text)) outcome.value = table::BStrToText(text.text());
  } catch (...) {
    // An address Excel does not accept (an empty value column, for one) reads nothing.
  }
  return outcome;
}

}  // namespace quillet::excel
