// Converting every planning workbook of a folder into CSV upload files.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "excel/result.h"
#include "table/data_table.h"
#include "table/text_conversion.h"

namespace quillet::conversion {

enum class ConversionMode { Project = 0, Promotion = 1 };

excel::ResultCode ProjectToCsv(excel::ExcelSession& session, table::WideText& jobMessage);
excel::ResultCode PromotionToCsv(excel::ExcelSession& session, table::WideText& jobMessage);
bool ListFiles(const std::string& folder, const std::string& pattern, table::DataTable& files);
excel::ResultCode ConvertWorkbooks(excel::ExcelSession& session, const table::DataTable* files,
                                   table::WideText& jobMessage, ConversionMode mode);

}  // namespace quillet::conversion
