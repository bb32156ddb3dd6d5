#include "excel/workbook_operations.h"

#include "automation/automation_error.h"
#include "automation/create_object.h"
#include "automation/dispids.h"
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

}  // namespace

int Init(ExcelSession& session, table::WideText& message, bool visible) {
  if (session.excelApp.IsEmpty()) {
    DispatchPtr app;
    try {
      if (table::EqualsIgnoreAsciiCase(session.options.Get("engine"), "embedded")) {
        app = automation::CreateEmbeddedApplication();
      } else {
        app = automation::CreateObject("Excel.Application");
      }
    } catch (...) {
      // Any failure to create the application means Excel cannot be started.
      app.reset();
    }
    if (!app) {
      message = u"[Quillet::Init]Failed!";
      return 17;
    }
    session.excelApp.Attach(std::move(app));
  }
  Variant workbooks;
  session.excelApp.Get(dispid::kApplicationWorkbooks, workbooks);
  session.excelWorkbooks.AttachVariant(workbooks);
  session.excelApp.Put(dispid::kApplicationVisible, Variant::Bool(visible));
  session.excelApp.Put(dispid::kApplicationUserControl, Variant::Bool(false));
  return 0;
}

int Open(ExcelSession& session, ExcelWorkbook& workbook, const std::string& path,
         table::WideText& message, int& createMode) {
  bool visible = false;
  table::TextToBool(session.options.Get("visible"), visible);
  int r = Init(session, message, visible);
  if (r != 0) return r;

  // The job reads the file it will write; a relative path is taken from workingDir.
  const std::string target = PathOnDisk(session, path);
  session.failureCause = UnspelledPathCause(session, target);
  const bool unspelled = !session.failureCause.empty();
  bool opened = false;
  if (!unspelled) {
    try {
      std::vector<Variant> args = Omitted(session, 15);
      args[0] = table::TextToVariant(target);
      Variant result;
      session.excelWorkbooks.Call(dispid::kWorkbooksOpen, std::move(args), &result);
      workbook.AttachVariant(result);
      opened = true;
    } catch (const automation::AutomationError& error) {
      // Any failure of the open call means the file cannot be opened.
      session.failureCause = error.what();
    } catch (...) {
      session.failureCause = "the workbook could not be opened";
    }
  }
  if (opened) {
    createMode = 0;
    return 0;
  }
  // A new workbook only where its save replaces nothing the user could lose: a file that
  // is there but cannot be read is never replaced.
  if (createMode == 0 || unspelled || !NothingAt(target)) {
    message = u"[Quillet::Open]Failed! File:" + table::NarrowToWide(path);
    return 19;
  }
  session.failureCause.clear();
  // Outside the guard: a failing Add propagates to the command.
  Variant added;
  session.excelWorkbooks.Call(dispid::kWorkbooksAdd, Omitted(session, 1), &added);
  workbook.AttachVariant(added);
  createMode = 1;
  return 0;
}

int SelectSheet(ExcelSession& session, ExcelWorkbook& workbook, ExcelWorksheet& sheet,
                const std::string& name, table::WideText& message, int& sheetMode) {
  sheet.Release();
  ExcelWorksheets sheets;
  Variant collection;
  workbook.Get(dispid::kWorkbookWorksheets, collection);
  sheets.AttachVariant(collection);

  if (name.empty()) {
    Variant first;
    sheets.Get(dispid::kCollectionItem, first, {Variant::I2(1)});
    sheet.AttachVariant(first);
  } else {
    for (int i = 1; i <= CountOf(sheets); ++i) {
      Variant item;
      sheets.Get(dispid::kCollectionItem, item, {Variant::I2(static_cast<int16_t>(i))});
      ExcelWorksheet candidate;
      candidate.AttachVariant(item);
      if (table::EqualsIgnoreCaseMultibyte(SheetName(candidate), name)) {
        sheet = candidate;
        break;
      }
    }
  }

  bool created = false;
  const bool found = !sheet.IsEmpty();
  if (!found) {
    if (sheetMode != 1 && sheetMode != 2) {
      message = u"[Quillet::SelectSheet]Failed! Sheet:" + table::NarrowToWide(name);
      return 21;
    }
    const Variant& omitted = session.omittedArg.value;
    Variant added;
    sheets.Call(dispid::kWorksheetsAdd, {omitted, omitted, Variant::I4(1), omitted}, &added);
    sheet.AttachVariant(added);
    if (!sheet.IsEmpty()) sheet.Put(dispid::kWorksheetName, table::TextToVariant(name));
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
    message = u"[Quillet::SelectSheet]Failed! Unknown Error!";
    return 16;
  }
  sheetMode = created ? 1 : 0;
  return 0;
}

int FileFormatForPath(const std::string& path) {
  const size_t dot = path.rfind('.');
  const std::string ext = dot == std::string::npos ? path : path.substr(dot);
  if (table::EqualsIgnoreAsciiCase(ext, ".xls")) return 56;
  if (table::EqualsIgnoreAsciiCase(ext, ".csv")) return 6;
  if (table::EqualsIgnoreAsciiCase(ext, ".html")) return 44;
  return 51;
}

int Save(ExcelSession& session, ExcelWorkbook& workbook, const std::string& path) {
  const int format = FileFormatForPath(path);
  const std::string target = PathOnDisk(session, path);
  // Without a workbook or an application nothing can be stored.
  if (workbook.IsEmpty() || session.excelApp.IsEmpty()) return 16;
  session.failureCause = UnspelledPathCause(session, target);
  if (!session.failureCause.empty()) return 16;
  try {
    session.excelApp.Put(dispid::kApplicationDisplayAlerts, Variant::Bool(false));
    std::vector<Variant> args = Omitted(session, 12);
    args[0] = table::TextToVariant(target);
    args[1] = Variant::I4(format);
    args[6] = Variant::I4(0);   // access mode
    args[7] = Variant::Int(1);  // conflict resolution
    if (!workbook.Call(dispid::kWorkbookSaveAs, std::move(args))) return 16;
    session.excelWorkbook.Put(dispid::kWorkbookSaved, Variant::Bool(true));
    session.excelApp.Put(dispid::kApplicationDisplayAlerts, Variant::Bool(true));
  } catch (const automation::AutomationError& error) {
    session.failureCause = error.what();
    return 16;
  } catch (...) {
    session.failureCause = "the workbook could not be saved";
    return 16;
  }
  return 0;
}

}  // namespace quillet::excel
