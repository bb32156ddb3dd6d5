// Running a macro of the open workbook on the selected sheet.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "excel/result.h"

namespace quillet::excel {

// The run's result and the macro's result as text (empty when it returns nothing).
struct MacroOutcome {
  Result result;
  table::WideText text{};
};

// Activates the selected sheet and runs the named macro through Application.Run. Failed
// (without a text) for a missing macro, a failure inside it, or a result that is no text.
MacroOutcome RunMacro(ExcelSession& session, const std::string& macro);

}  // namespace quillet::excel
