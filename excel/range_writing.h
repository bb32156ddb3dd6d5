// Writing a DataTable into the selected sheet as one block.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "excel/job_events.h"
#include "excel/result.h"
#include "table/data_table.h"
#include "table/text_conversion.h"

namespace quillet::excel {

// Failed when there is nothing to write, no sheet, or the block does not fit (then with a
// text saying why). With events, a step progress every kProgressCells cells.
Result Write(ExcelSession& session, const table::DataTable* table, bool noHeader,
             bool freshSheet, const std::string& topLeft, JobEvents* events = nullptr);

}  // namespace quillet::excel
