// Reading the selected sheet's used range into a DataTable, and delivering a table to
// the host cell by cell.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "excel/result.h"
#include "table/data_table.h"
#include "table/text_conversion.h"

namespace quillet::excel {

// table may be null (Failed). A failure where the read cannot go on (an error value in a
// cell, a block too large) carries a text naming the cell or the block.
Result Read(ExcelSession& session, table::DataTable* table, bool noHeader, bool padHeaderOnly,
            const std::string& topLeft, const std::string& bottomRight);
Result DeliverTable(ExcelSession& session, const table::DataTable* table);
std::string ColumnLetters(int n);

}  // namespace quillet::excel
