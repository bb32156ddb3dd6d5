// The Excel state a component owns and every operation of excel/ works on: the
// application, its workbook collection, the current workbook, sheet and range, and what
// the operations read from the component (options, working folder, the host's notifier).
#pragma once

#include <map>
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

  // Narrow texts that do not spell what the host or the file system gave (the ANSI code
  // page lacks some of their characters), by where they came from. Open and Save refuse
  // a path that begins with one of them rather than use a name that may be another file.
  std::map<std::string, std::string> unspelledTexts;
  // Why the last failing Open or Save failed, in plain words; empty when unknown.
  std::string failureCause;
};

}  // namespace quillet::excel
