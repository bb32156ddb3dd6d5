#include "component/commands/commands.h"
#include "excel/cell_writing.h"
#include "excel/message_texts.h"
#include "excel/range_writing.h"
#include "excel/workbook_operations.h"

namespace quillet::component {

namespace texts = excel::texts;

namespace {

void SaveStep(CommandContext& context) {
  const excel::Result saved =
      excel::Save(context.session, context.session.excelWorkbook, context.filename);
  if (!saved.ok()) {
    context.resultCode = excel::ResultCode::NotSaved;
    context.NoteCause(context.resultCode, saved.cause);
    context.jobMessage = texts::kSaveFailed + table::NarrowToWide(context.filename);
    return;
  }
  context.jobMessage = texts::kSaveSucceeded + table::NarrowToWide(context.filename);
}

// Writes (or extends) one target cell. False when Excel refused it: the failure, naming
// the cell, ends the cell loop.
bool WriteOneCell(CommandContext& context, std::string address, const std::string& value,
                  bool blankSkip) {
  const bool extend = address.back() == '.';
  if (extend) address.pop_back();
  const excel::CellWriteOutcome outcome =
      excel::WriteCell(context.session, address, value, extend, blankSkip);
  if (!context.Take(outcome.result)) return false;
  if (outcome.written) context.jobMessage = texts::kWriteSucceeded;
  return true;
}

// Each table cell goes into the cells its column's option lists: "B4,C4." writes B4
// and extends C4 with "," and the value. A cell holding "/" is protected. False when a
// cell could not be written (the loop stops there).
bool WriteExplicitCells(CommandContext& context, bool blankSkip) {
  const table::DataTable& data = context.table;
  for (int row = 0; row < data.RowCount(); ++row) {
    for (int col = 0; col < data.ColumnCount(); ++col) {
      const std::string name = data.ColumnName(col);
      std::string list = context.options.ValueOf(name, 0, true);
      if (list.empty()) list = context.options.ValueOf(name + table::IntToText(row + 1), 0, true);
      table::DataColumn pieces;
      table::SplitToColumn(list, ',', pieces);
      for (const std::string& address : pieces.cells()) {
        if (address.empty()) {
          context.jobMessage = texts::kWriteSucceeded;
          continue;
        }
        const std::string value = data.GetCell(table::ColumnIndex(col), table::RowIndex(row));
        if (!WriteOneCell(context, address, value, blankSkip)) return false;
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
    if (!context.Take(excel::Write(session, &context.table, false, freshSheet, topLeft,
                                   &context.events))) {
      return;
    }
    context.jobMessage = texts::kWriteSucceeded;
  } else if (!WriteExplicitCells(context, blankSkip)) {
    return;  // nothing is saved after a failed cell
  }
  if (autosave) SaveStep(context);
}

}  // namespace quillet::component
