// What a field of a CSV file becomes when Excel opens the file: the field is taken as if
// typed into the cell under US rules (numbers with at most 15 significant digits,
// thousands separators, percentages, currency, dates and times, TRUE/FALSE, error
// values); anything else stays text, a leading '=' included (there are no formulas).
#pragma once

#include <string>

#include "engine/model/workbook_model.h"

namespace quillet::engine::formats {

// The cell for the field. Number formats that the typing implies (percent, thousands
// separators, scientific, dates, times) are added to workbook's styles.
Cell TypedInputCell(Workbook& workbook, const std::u16string& field);

// The serial number of a date in Excel's 1900 date system (1900 taken as a leap year, so
// that 3/1/1900 is 61); false when the date does not exist or is outside 1900..9999.
bool DateSerial(int year, int month, int day, double& serial);

}  // namespace quillet::engine::formats
