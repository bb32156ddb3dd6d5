#include "component/commands/commands.h"
#include "automation/dispids.h"
#include "excel/message_texts.h"
#include "excel/range_writing.h"
#include "excel/workbook_operations.h"
#include "table/text_compare.h"

namespace quillet::component {

namespace dispid = automation::dispid;
namespace texts = excel::texts;
using automation::Variant;

namespace {

void SaveStep(CommandContext& context) {
  if (!excel::Save(context.session, context.session.excelWorkbook, context.filename).ok()) {
    context.resultCode = excel::ResultCode::NotSaved;
    context.jobMessage = texts::kSaveFailed + table::NarrowToWide(context.filename);
    return;
  }
  context.jobMessage = texts::kSaveSucceeded + table::NarrowToWide(context.filename);
}

// Ends the cell loop with a failure that names the cell, so the host never reads a
// success text with a failure code.
bool CellFailed(CommandContext& context, const std::string& address, const char* why) {
  context.resultCode = excel::ResultCode::Failed;
  context.jobMessage = texts::kWriteFailed + table::NarrowToWide("Cell " + address + " " + why);
  return false;
}

// Writes (or extends) one target cell. False when Excel refused it.
bool WriteOneCell(CommandContext& context, std::string address, const std::string& value,
                  bool blankSkip) {
  excel::ExcelSession& session = context.session;
  const bool extend = address.back() == '.';
  if (extend) address.pop_back();
  try {
    Variant cell;
    session.excelSheet.Get(dispid::kWorksheetRange, cell,
                           {table::TextToVariant(address), table::TextToVariant(address)});
    session.excelRange.AttachVariant(cell);
  } catch (const automation::AutomationError&) {
    return CellFailed(context, address, "is not a cell reference");
  }
  if (blankSkip && value.empty()) return true;
  std::string current;
  try {
    Variant currentValue;
    session.excelRange.Get(dispid::kRangeValue2, currentValue);
    current = table::VariantToText(currentValue);
  } catch (const automation::AutomationError&) {
    return CellFailed(context, address, "holds a value that cannot be read as text");
  }
  if (table::EqualsIgnoreAsciiCase(current, "/")) return true;  // protected
  try {
    session.excelRange.Put(dispid::kRangeValue2,
                           table::TextToVariant(extend ? current + "," + value : value));
  } catch (const automation::AutomationError&) {
    return CellFailed(context, address, "cannot be written");
  }
  context.jobMessage = texts::kWriteSucceeded;
  return true;
}

// Each table cell goes into the cells its column's option lists: "B4,C4." writes B4
// and extends C4 with "," and the value. A cell holding "/" is protected. False when a
// cell could not be written (the loop stops there).
bool WriteExplicitCells(CommandContext& context, bool blankSkip) {
  const table::DataTable& data = context.table;
  for (int i = 0; i < data.RowCount(); ++i) {
    for (int j = 0; j < data.ColumnCount(); ++j) {
      const std::string name = data.ColumnName(j);
      std::string list = context.options.ValueOf(name, 0, true);
      if (list.empty()) list = context.options.ValueOf(name + table::IntToText(i + 1), 0, true);
      table::DataColumn pieces;
      table::SplitToColumn(list, ',', pieces);
      for (const std::string& address : pieces.cells()) {
        if (address.empty()) {
          context.jobMessage = texts::kWriteSucceeded;
          continue;
        }
        if (!WriteOneCell(context, address, data.GetCell(j, i), blankSkip)) return false;
      }
    }
  }
  return true;
}

}  // namespace

void RunWriteCommand(CommandContext& context) {
  const table::OptionMap& options = context.options;
  const int optionMode = table::TextToInt(options.Get("OptionMode"), 2);
  const bool explicitCellMode = table::TextToInt(options.Get("explicit"), 0) != 0;
  bool autosave = false;
  table::TextToBool(options.Get("autosave"), autosave);
  const bool blankSkip = table::TextToInt(options.Get("blankskip"), 0) != 0;
  const std::string topLeft = options.Get("TL");

  excel::ExcelSession& session = context.session;
  const excel::OpenOutcome opened =
      excel::Open(session, session.excelWorkbook, context.filename, optionMode);
  if (!context.Take(opened.result)) return;
  const excel::SheetOutcome selected = excel::SelectSheet(
      session, session.excelWorkbook, session.excelSheet, context.sheet, optionMode);
  if (!context.Take(selected.result)) return;

  if (!explicitCellMode) {
    context.Progress(texts::kWritingTo + table::NarrowToWide(context.filename));
    const bool freshSheet = opened.createMode != 0 || selected.sheetMode != 0;
    if (!context.Take(excel::Write(session, &context.table, false, freshSheet, topLeft))) return;
    context.jobMessage = texts::kWriteSucceeded;
  } else if (!WriteExplicitCells(context, blankSkip)) {
    return;  // nothing is saved after a failed cell
  }
  if (autosave) SaveStep(context);
}

}  // namespace quillet::component
