// Starting Excel, opening or creating a workbook, selecting, creating or clearing a
// sheet, and saving under a format chosen by the file extension. Results are the
// system's codes (0, 16, 17, 19, 21); failure texts replace the whole message.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "table/text_conversion.h"

namespace quillet::excel {

int Init(ExcelSession& session, table::WideText& message, bool visible);
int Open(ExcelSession& session, ExcelWorkbook& workbook, const std::string& path,
         table::WideText& message, int& createMode);
int SelectSheet(ExcelSession& session, ExcelWorkbook& workbook, ExcelWorksheet& sheet,
                const std::string& name, table::WideText& message, int& sheetMode);
int Save(ExcelSession& session, ExcelWorkbook& workbook, const std::string& path);

// Excel's file format code for a path: 56 .xls, 6 .csv, 44 .html, else 51.
int FileFormatForPath(const std::string& path);

}  // namespace quillet::excel
