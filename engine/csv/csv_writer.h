// Writing the active sheet as Excel's CSV export does: displayed texts, comma-separated,
// CR LF after every record, in the ANSI code page without a byte order mark.
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// The bytes of the CSV file of the workbook's active sheet. The records start at the
// used range's first row and column and every record is as wide as the used range.
// An empty sheet gives an empty file.
std::string WriteCsv(const Workbook& workbook);

// The sheet that a single-sheet format saves (the active one, or the first when the
// active index is out of range); null for a workbook without sheets.
const Worksheet* ActiveSheetOf(const Workbook& workbook);

}  // namespace quillet::engine::formats
