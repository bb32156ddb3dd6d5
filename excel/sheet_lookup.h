// Finding the row of a key in a workbook and reading the displayed text of one column.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "table/text_conversion.h"

namespace quillet::excel {

int LookupValue(ExcelSession& session, const std::string& path, ExcelWorkbook& workbook,
                const std::string& key, const std::string& valueColumn, std::string& value,
                std::string& sheetName, table::WideText& message, const std::string& keyColumn,
                ExcelWorksheet& sheet, int& rowCache);
int FindKeyCell(ExcelSession& session, ExcelWorkbook& workbook, ExcelWorksheet& sheet,
                ExcelRange& found, const std::string& key, const std::string& keyColumn);

}  // namespace quillet::excel
