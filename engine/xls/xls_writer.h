// Writing Excel 97-2003 workbooks: BIFF8 records in a compound file.
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// The bytes of the .xls file: every sheet with its cell values and texts, and the
// number formats of its cells. Throws AutomationError when the workbook does not fit
// the format (more than 65536 rows or 256 columns hold values).
std::string WriteXls(const Workbook& workbook);

}  // namespace quillet::engine::formats
