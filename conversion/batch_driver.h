// Converting every planning workbook of a folder into CSV upload files.
#pragma once

#include <map>
#include <string>

#include "excel/excel_session.h"
#include "table/data_table.h"
#include "table/text_conversion.h"

namespace quillet::conversion {

enum class ConversionMode { Project = 0, Promotion = 1 };

int ProjectToCsv(excel::ExcelSession& session, table::WideText& jobMessage);
int PromotionToCsv(excel::ExcelSession& session, table::WideText& jobMessage);
// The files of folder matching pattern, one full path per row of files. A name the ANSI
// code page cannot spell is listed as the system spells it and entered in unspelled (when
// given), so that it is refused rather than taken for another file.
bool ListFiles(const std::string& folder, const std::string& pattern, table::DataTable& files,
               std::map<std::string, std::string>* unspelled = nullptr);
int ConvertWorkbooks(excel::ExcelSession& session, const table::DataTable* files,
                     table::WideText& jobMessage, ConversionMode mode);

}  // namespace quillet::conversion
