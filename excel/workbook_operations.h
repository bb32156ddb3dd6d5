// Starting and quitting Excel, opening or creating a workbook, selecting, creating or
// clearing a sheet, saving under a format chosen by the file extension and marking a
// workbook saved. Each that can fail returns its result
// (Success, Failed, ExcelNotStarted, CannotOpen, SheetMissing); a failure's text replaces
// the whole job message.
#pragma once

#include <string>

#include "excel/excel_session.h"
#include "excel/result.h"
#include "table/text_conversion.h"

namespace quillet::excel {

// What Open did: createMode 1 when it created a new workbook, 0 when it opened the file;
// after a failure, the mode it was given.
struct OpenOutcome {
  Result result;
  int createMode = 0;
};

// What SelectSheet did: sheetMode 1 when it created or cleared the sheet, else 0; after a
// failure, the mode it was given.
struct SheetOutcome {
  Result result;
  int sheetMode = 0;
};

// Starts Excel unless it runs (the embedded engine when the job's settings ask for it).
Result Init(ExcelSession& session, bool visible);
// createMode 0 opens the file only; any other value creates a workbook when it cannot.
OpenOutcome Open(ExcelSession& session, ExcelWorkbook& workbook, const std::string& path,
                 int createMode);
// sheetMode 1 creates a missing sheet, 2 also clears a found one, 0 neither.
SheetOutcome SelectSheet(ExcelSession& session, ExcelWorkbook& workbook, ExcelWorksheet& sheet,
                         const std::string& name, int sheetMode);
// A relative path is completed with the job's working folder.
Result Save(ExcelSession& session, ExcelWorkbook& workbook, const std::string& path);
// Marks the workbook saved, so that quitting Excel does not ask about it. Nothing when the
// wrapper is empty; a failure propagates.
void MarkSaved(const ExcelWorkbook& workbook);
// Closes the session's current workbook without saving it (Workbook.Close with
// SaveChanges false), after releasing the sheet and range that refer to it, and releases
// it. Nothing when no workbook is held; reports nothing, also when Excel refuses.
void CloseWorkbook(ExcelSession& session);
// Releases every object of the session and quits Excel when it was started; reports nothing.
void Quit(ExcelSession& session);

// Excel's file format code for a path: 56 .xls, 6 .csv, 44 .html, else 51.
int FileFormatForPath(const std::string& path);

}  // namespace quillet::excel
