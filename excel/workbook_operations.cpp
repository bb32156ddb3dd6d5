#include "excel/workbook_operations.h"

#include "automation/ascii_case.h"
#include "automation/automation_error.h"
#include "automation/create_object.h"
#include "automation/dispids.h"
#include "automation/utf8.h"
#include "excel/message_texts.h"
#include "excel/failure_cause.h"
#include "excel/range_counts.h"
#include "excel/user_files.h"
#include "table/text_compare.h"

namespace quillet::excel {

namespace dispid = automation::dispid;

namespace {

std::vector<Variant> Omitted(const ExcelSession& session, size_t count) {
  return std::vector<Variant>(count, session.omittedArg.value);
}

std::string SheetName(const ExcelWorksheet& sheet) {
  Variant name;
  sheet.Get(dispid::kWorksheetName, name);
  if (name.type() == automation::VarType::BStr) return table::BStrToText(name.text());
  return table::VariantToText(name);
}

int CountOf(const ExcelObject& collection) {
  return IntProperty(collection, dispid::kCollectionCount);
}

// Success, with the embedded engine's notes on how it read the file as the cause (sent
// when the host asked for causes): texts in a code page it has no table for, ...
Result ReadingNotes(const ExcelSession& session, const ExcelWorkbook& workbook,
                    const std::string& path) {
  Result result = Result::Ok();
  if (!session.embeddedApp) return result;
  try {
    Variant notes;
    workbook.Get(dispid::kWorkbookReadingNotes, notes);
    if (notes.type() == automation::VarType::BStr && !notes.text().empty())
      result.cause = Because("Reading the workbook " + Quoted(path), table::WideText(notes.text()));
  } catch (...) {
    // The notes are no part of the open.
  }
  return result;
}

}  // namespace

Result Init(ExcelSession& session, bool visible) {
  if (session.excelApp.IsEmpty()) {
    DispatchPtr app;
    table::WideText why;
    try {
      if (session.settings.embedded) {
        app = automation::CreateEmbeddedApplication();
      } else {
        app = automation::CreateObject("Excel.Application");
      }
    } catch (...) {
      // Any failure to create the application means Excel cannot be started.
      app.reset();
      why = CaughtDescription();
    }
    if (!app) {
      const char* what = session.settings.embedded
                             ? "The embedded engine cannot be started"
                             : "Excel (Excel.Application) cannot be started";
      return Result::Fail(ResultCode::ExcelNotStarted, texts::kInitFailed, Because(what, why));
    }
    session.excelApp.Attach(std::move(app));
    session.embeddedApp =
        session.settings.embedded || automation::RegisteredApplicationIsEmbedded();
  }
  Variant workbooks;
  session.excelApp.Get(dispid::kApplicationWorkbooks, workbooks);
  session.excelWorkbooks.AttachVariant(workbooks);
  session.excelApp.Put(dispid::kApplicationVisible, Variant::Bool(visible));
  session.excelApp.Put(dispid::kApplicationUserControl, Variant::Bool(false));
  return Result::Ok();
}

OpenOutcome Open(ExcelSession& session, ExcelWorkbook& workbook, const std::string& path,
                 int createMode) {
  const Result started = Init(session, session.settings.visible);
  if (!started.ok()) return {started, createMode};

  // The job reads the file it will write; a relative path is taken from workingDir.
  const std::string target = PathOnDisk(session, path);
  const std::string unspelledCause = UnspelledPathCause(session, target);
  const bool unspelled = !unspelledCause.empty();
  bool opened = false;
  table::WideText why;  // the engine's or Excel's description of a failure
  if (unspelled) {
    why = automation::ToUtf16(unspelledCause);
  } else {
    try {
      std::vector<Variant> args = Omitted(session, 15);
      args[0] = table::TextToVariant(target);
      Variant result;
      session.excelWorkbooks.Call(dispid::kWorkbooksOpen, std::move(args), &result);
      workbook.AttachVariant(result);
      opened = true;
    } catch (...) {
      // Any failure of the open call means the file cannot be opened.
      why = CaughtDescription();
    }
  }
  if (opened) return {ReadingNotes(session, workbook, path), 0};
  // A new workbook only where its save replaces nothing the user could lose: a file that
  // is there but cannot be read is never replaced.
  if (createMode == 0 || unspelled || !NothingAt(target)) {
    std::string what = path.empty() ? "No workbook was named, so none can be opened"
                                    : "The workbook " + Quoted(path) + " cannot be opened";
    if (createMode != 0 && !path.empty()) what += ", and a new one does not replace it";
    return {Result::Fail(ResultCode::CannotOpen, texts::kOpenFailed + table::NarrowToWide(path),
                         Because(what, why)),
            createMode};
  }
  // Outside the guard: a failing Add propagates to the command.
  Variant added;
  session.excelWorkbooks.Call(dispid::kWorkbooksAdd, Omitted(session, 1), &added);
  workbook.AttachVariant(added);
  return {Result::Ok(), 1};
}

SheetOutcome SelectSheet(ExcelSession& session, ExcelWorkbook& workbook, ExcelWorksheet& sheet,
                         const std::string& name, int sheetMode) {
  sheet.Release();
  ExcelWorksheets sheets;
  Variant collection;
  workbook.Get(dispid::kWorkbookWorksheets, collection);
  sheets.AttachVariant(collection);

  if (name.empty()) {
    Variant first;
    sheets.Get(dispid::kCollectionItem, first, {Variant::I2(1)});
    sheet.AttachVariant(first);
  }
  std::string names;  // of the sheets passed over, for the cause of a missing one
  for (int i = 1; !name.empty() && i <= CountOf(sheets); ++i) {
    Variant item;
    sheets.Get(dispid::kCollectionItem, item, {Variant::I2(static_cast<int16_t>(i))});
    ExcelWorksheet candidate;
    candidate.AttachVariant(item);
    const std::string candidateName = SheetName(candidate);
    if (table::EqualsIgnoreCaseMultibyte(candidateName, name)) {
      sheet = candidate;
      break;
    }
    names += (names.empty() ? "" : ", ") + Quoted(candidateName);
  }

  bool created = false;
  const bool found = !sheet.IsEmpty();
  if (!found) {
    if (sheetMode != 1 && sheetMode != 2) {
      return {Result::Fail(ResultCode::SheetMissing,
                           texts::kSheetMissing + table::NarrowToWide(name),
                           Because("The workbook has no sheet " + Quoted(name) + " (its sheets: " +
                                   names + ")", table::WideText())),
              sheetMode};
    }
    const Variant& omitted = session.omittedArg.value;
    Variant added;
    sheets.Call(dispid::kWorksheetsAdd, {omitted, omitted, Variant::I4(1), omitted}, &added);
    sheet.AttachVariant(added);
    try {
      if (!sheet.IsEmpty()) sheet.Put(dispid::kWorksheetName, table::TextToVariant(name));
    } catch (...) {
      // Names with / \ ? * [ ] : or more than 31 characters, and names already taken.
      return {Result::Fail(ResultCode::Failed, table::WideText(),
                           Because("The new sheet cannot be named " + Quoted(name))),
              sheetMode};
    }
    created = true;
  }
  if (found && sheetMode == 2) {
    try {
      Variant used;
      sheet.Get(dispid::kWorksheetUsedRange, used);
      ExcelRange usedRange;
      usedRange.AttachVariant(used);
      usedRange.Call(dispid::kRangeClear, {});
      created = true;
    } catch (...) {
      // A sheet that cannot be cleared is used as it is.
    }
  }
  if (sheet.IsEmpty()) {
    return {Result::Fail(ResultCode::Failed, texts::kNoSheet,
                         Because("The workbook gave no sheet " + Quoted(name), table::WideText())),
            sheetMode};
  }
  return {Result::Ok(), created ? 1 : 0};
}

void MarkSaved(const ExcelWorkbook& workbook) {
  workbook.Put(dispid::kWorkbookSaved, Variant::Bool(true));
}

void CloseWorkbook(ExcelSession& session) {
  session.excelRange.Release();
  session.excelSheet.Release();
  try {
    session.excelWorkbook.Call(dispid::kWorkbookClose, {Variant::Bool(false)});
  } catch (...) {
    // A workbook that cannot be closed stays open until Excel quits.
  }
  session.excelWorkbook.Release();
}

void Quit(ExcelSession& session) {
  session.excelRange.Release();
  session.excelSheet.Release();
  session.excelWorkbook.Release();
  session.excelWorkbooks.Release();
  try {
    // An empty wrapper (Excel never started) makes no call.
    session.excelApp.Call(dispid::kApplicationQuit, {});
  } catch (...) {
    // An Excel that refuses to quit is let go.
  }
  session.excelApp.Release();
  session.embeddedApp = false;
}

int FileFormatForPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? path : path.substr(dot);
  if (automation::EqualsIgnoreAsciiCase(ext, ".xls")) return 56;
  if (automation::EqualsIgnoreAsciiCase(ext, ".csv")) return 6;
  if (automation::EqualsIgnoreAsciiCase(ext, ".html")) return 44;
  return 51;
}

Result Save(ExcelSession& session, ExcelWorkbook& workbook, const std::string& path) {
  const int format = FileFormatForPath(path);
  const std::string target = PathOnDisk(session, path);
  // Without a workbook or an application nothing can be stored.
  if (workbook.IsEmpty() || session.excelApp.IsEmpty()) {
    return Result::Fail(ResultCode::Failed, table::WideText(),
                        Because("No workbook is open to be saved as " + Quoted(target),
                                table::WideText()));
  }
  const std::string unspelledCause = UnspelledPathCause(session, target);
  if (!unspelledCause.empty()) {
    return Result::Fail(ResultCode::Failed, table::WideText(),
                        Because("The workbook cannot be saved as " + Quoted(target),
                                automation::ToUtf16(unspelledCause)));
  }
  try {
    session.excelApp.Put(dispid::kApplicationDisplayAlerts, Variant::Bool(false));
    std::vector<Variant> args = Omitted(session, 12);
    args[0] = table::TextToVariant(target);
    args[1] = Variant::I4(format);
    args[6] = Variant::I4(0);   // access mode
    args[7] = Variant::Int(1);  // conflict resolution
    if (!workbook.Call(dispid::kWorkbookSaveAs, std::move(args))) {
      return Result::Fail(ResultCode::Failed, table::WideText(),
                          Because("The workbook was not saved as " + Quoted(target),
                                  table::WideText()));
    }
    MarkSaved(session.excelWorkbook);
    session.excelApp.Put(dispid::kApplicationDisplayAlerts, Variant::Bool(true));
  } catch (...) {
    return Result::Fail(ResultCode::Failed, table::WideText(),
                        Because("The workbook cannot be saved as " + Quoted(target)));
  }
  return Result::Ok();
}

}  // namespace quillet::excel
