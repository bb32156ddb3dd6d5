// Reading the selected sheet's used range into a DataTable, and delivering a table cell
// by cell.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "excel/job_events.h"
#include "excel/result.h"
#include "table/data_table.h"
#include "table/text_conversion.h"

namespace quillet::excel {

// table may be null (Failed). A failure where the read cannot go on (an error value in a
// cell, a block too large) carries a text naming the cell or the block. With events, a
// step progress every kProgressCells cells.
Result Read(ExcelSession& session, table::DataTable* table, bool noHeader, bool padHeaderOnly,
            const std::string& topLeft, const std::string& bottomRight,
            JobEvents* events = nullptr);
// Every cell of the table as a value event, row by row; Failed when table is null.
Result DeliverTable(JobEvents& events, const table::DataTable* table);
std::string ColumnLetters(int n);

}  // namespace quillet::excel
