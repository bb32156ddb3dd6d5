// Writing one cell of the selected sheet by its address, as the write command's explicit
// cell mode does.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "excel/result.h"

namespace quillet::excel {

// How a cell write ended: written, or passed over (a blank value with blankSkip, or a
// cell holding "/", which protects it). A failure names the cell and why.
struct CellWriteOutcome {
  Result result;
  bool written = false;
};

// Puts value into the cell at address (Range.Value2); extend appends "," and the value to
// the cell's current text instead.
CellWriteOutcome WriteCell(ExcelSession& session, const std::string& address,
                           const std::string& value, bool extend, bool blankSkip);

}  // namespace quillet::excel
