// Finding the row of a key in a workbook and reading the displayed text of one column.
#pragma once

#include <optional>
#include <string>

#include "excel/excel_session.h"
#include "excel/result.h"

namespace quillet::excel {

// Where and what to look up: the workbook's path, the key, and the column searched for it
// (empty: every cell of the sheet).
struct LookupRequest {
  std::string path;
  std::string key;
  std::string keyColumn;
};

// What one lookup leaves for the next lookup of the same key: the workbook (opened by the
// first lookup that needs it), the sheet (empty: the first sheet holding the key is taken),
// the name of the sheet to select and, once found, the name of the sheet searched, and the
// key's row (-1 until found).
struct LookupState {
  ExcelWorkbook workbook;
  ExcelWorksheet sheet;
  std::string sheetName;
  int row = -1;
};

// The lookup's result and the displayed text of the value column in the key's row; no
// value when the cell could not be read (an address Excel does not accept).
struct LookupOutcome {
  Result result;
  std::optional<std::string> value{};
};

LookupOutcome LookupValue(ExcelSession& session, const LookupRequest& request, LookupState& state,
                          const std::string& valueColumn);
Result FindKeyCell(ExcelSession& session, ExcelWorkbook& workbook, ExcelWorksheet& sheet,
                   ExcelRange& found, const std::string& key, const std::string& keyColumn);

}  // namespace quillet::excel
