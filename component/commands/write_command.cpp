#include "component/commands/commands.h"
#include "excel/range_writing.h"
#include "excel/workbook_operations.h"
#include "automation/dispids.h"
#include "table/text_compare.h"

namespace quillet::component {

namespace dispid = automation::dispid;
using automation::Variant;

namespace {

void SaveStep(CommandContext& context) {
  const int r = excel::Save(context.session, context.session.excelWorkbook, context.filename);
  if (r != 0) {
    context.resultCode = 1;
    context.jobMessage =
        u"[Quillet::Save]Failed! Please Check File:" + table::NarrowToWide(context.filename);
    return;
  }
  context.jobMessage = u"[Quillet::Save]Success: " + table::NarrowToWide(context.filename);
}

// Each table cell goes into the cells its column's option lists: "B4,C4." writes B4
// and extends C4 with "," and the value. A cell holding "/" is protected.
void WriteExplicitCells(CommandContext& context, bool blankSkip) {
  excel::ExcelSession& session = context.session;
  const table::DataTable& data = context.table;
  for (int i = 0; i < data.RowCount(); ++i) {
    for (int j = 0; j < data.ColumnCount(); ++j) {
      const std::string name = data.ColumnName(j);
      std::string list = context.options.ValueOf(name, 0, true);
      if (list.empty()) list = context.options.ValueOf(name + table::IntToText(i + 1), 0, true);
      table::DataColumn pieces;
      table::SplitToColumn(list, ',', pieces);
      for (std::string address : pieces.cells()) {
        if (address.empty()) {
          context.jobMessage = u"[Quillet::Write]Success!";
          continue;
        }
        const bool extend = address.back() == '.';
        if (extend) address.pop_back();
        Variant cell;
        session.excelSheet.Get(dispid::kWorksheetRange, cell,
                               {table::TextToVariant(address), table::TextToVariant(address)});
        session.excelRange.AttachVariant(cell);
        const std::string value = data.GetCell(j, i);
        if (blankSkip && value.empty()) continue;
        Variant currentValue;
        session.excelRange.Get(dispid::kRangeValue2, currentValue);
        const std::string current = table::VariantToText(currentValue);
        if (table::EqualsIgnoreAsciiCase(current, "/")) continue;
        session.excelRange.Put(dispid::kRangeValue2,
                               table::TextToVariant(extend ? current + "," + value : value));
        context.jobMessage = u"[Quillet::Write]Success!";
      }
    }
  }
}

}  // namespace

void RunWriteCommand(CommandContext& context) {
  const table::OptionMap& options = context.options;
  const int optionMode = table::TextToInt(options.Get("OptionMode"), 2);
  const bool explicitCells = table::TextToInt(options.Get("explicit"), 0) != 0;
  bool autosave = false;
  table::TextToBool(options.Get("autosave"), autosave);
  const bool blankSkip = table::TextToInt(options.Get("blankskip"), 0) != 0;
  const std::string topLeft = options.Get("TL");

  excel::ExcelSession& session = context.session;
  int createMode = optionMode;
  int sheetMode = optionMode;
  int r = excel::Open(session, session.excelWorkbook, context.filename, context.jobMessage,
                      createMode);
  if (r != 0) {
    context.resultCode = r;
    return;
  }
  r = excel::SelectSheet(session, session.excelWorkbook, session.excelSheet, context.sheet,
                         context.jobMessage, sheetMode);
  if (r != 0) {
    context.resultCode = r;
    return;
  }

  if (!explicitCells) {
    context.Message(1, 1,
                    u"[Quillet::Open]Success! Writing data To: " +
                        table::NarrowToWide(context.filename));
    const bool freshSheet = createMode != 0 || sheetMode != 0;
    r = excel::Write(session, &context.table, false, freshSheet, topLeft, context.jobMessage);
    if (r != 0) {
      context.resultCode = r;
      return;
    }
    context.jobMessage = u"[Quillet::Write]Success!";
  } else {
    WriteExplicitCells(context, blankSkip);
  }
  if (autosave) SaveStep(context);
}

}  // namespace quillet::component
