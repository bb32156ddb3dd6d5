// Excel tables (ListObjects) name their columns after the header cells, and Excel
// repairs a file whose header cells and column names disagree. After a job wrote into a
// table's header row, the names follow the cells.
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// The table part with its column names set to the sheet's header texts (the same text
// when nothing differs).
std::string MatchTableHeaders(const std::string& tableXml, const Worksheet& sheet, const Workbook& workbook);

}  // namespace quillet::engine::formats
