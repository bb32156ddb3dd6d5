// The embedded spreadsheet engine: an in-process application that answers Excel's
// object model (Application, Workbooks, Workbook, Worksheets/Sheets, Worksheet, Range)
// by DISPID and works on real files.
#pragma once

#include "automation/dispatch.h"

namespace quillet::engine {

// A new Application object (what CreateObject("Excel.Application") gives on Linux).
automation::DispatchPtr CreateApplication();

}  // namespace quillet::engine
