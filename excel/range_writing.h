// Writing a DataTable into the selected sheet as one block.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "table/data_table.h"
#include "table/text_conversion.h"

namespace quillet::excel {

// 0; 16 when there is nothing to write, no sheet, or the block does not fit (then a
// text saying why goes into message).
int Write(ExcelSession& session, const table::DataTable* table, bool noHeader,
          bool freshSheet, const std::string& topLeft, table::WideText& message);

}  // namespace quillet::excel
