// What a field of a CSV file becomes when Excel opens the file: the field is taken as if
// typed into the cell under US rules (numbers with at most 15 significant digits,
// thousands separators, percentages, currency, dates and times, TRUE/FALSE, error
// values); anything else stays text (fields starting with '=' are the CSV reader's:
// formulas).
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// The cell for the field. Number formats that the typing implies (percent, thousands
// separators, scientific, dates, times) are added to workbook's styles.
Cell TypedInputCell(Workbook& workbook, const std::u16string& field);

}  // namespace quillet::engine::formats
