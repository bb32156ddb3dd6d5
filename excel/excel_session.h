// The Excel state a component owns and every operation of excel/ works on: the
// application, its workbook collection, the current workbook, sheet and range, and what
// the operations read from the component (options, working folder, the host's notifier).
#pragma once

#include <string>

#include "excel/excel_objects.h"
#include "excel/host_notification.h"
#include "quillet/plugin.h"
#include "table/option_map.h"

namespace quillet::excel {

struct ExcelSession {
  ExcelSession(const table::OptionMap& options, const std::string& workingDir,
               HostNotifier* const& notifier)
      : options(options), workingDir(workingDir), notifier(notifier) {}

  const table::OptionMap& options;
  const std::string& workingDir;   // folder part of the last "filename", with separator
  HostNotifier* const& notifier;   // null when the host registered none; see NotifyMessage

  ExcelApplication excelApp;
  ExcelWorkbooks excelWorkbooks;
  ExcelWorkbook excelWorkbook;
  ExcelWorksheet excelSheet;
  ExcelRange excelRange;
  OmittedArgument omittedArg;
};

}  // namespace quillet::excel
