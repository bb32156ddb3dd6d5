#include "component/commands/commands.h"
#include "excel/range_reading.h"
#include "excel/sheet_lookup.h"

namespace quillet::component {

void RunGetValueCommand(CommandContext& context) {
  const std::string key = context.options.Get("mapkey");
  const std::string keyColumn = context.options.Get("mapkeycol");
  const std::string valueColumns = context.options.Get("mapvalcol");
  // One workbook, sheet and row for every value column of this call.
  excel::ExcelWorkbook workbook;
  excel::ExcelWorksheet worksheet;
  int cachedRow = -1;
  std::string sheet = context.sheet;
  excel::ExcelSession& session = context.session;

  if (valueColumns.find(',') == std::string::npos) {
    std::string value;
    const int r = excel::LookupValue(session, context.filename, workbook, key, valueColumns,
                                     value, sheet, context.jobMessage, keyColumn, worksheet,
                                     cachedRow);
    context.resultCode = r;
    if (r != 0) {
      context.jobMessage = u"[Quillet::GetValue]Failed!";
      return;
    }
    context.Value(table::NarrowToWide(key), table::NarrowToWide(value), 0);
    context.jobMessage = u"[Quillet::GetValue]Success!";
    return;
  }

  table::DataColumn columns;
  table::SplitToColumn(valueColumns, ',', columns);
  table::DataTable block("Column_");
  bool any = false;
  for (const std::string& column : columns.cells()) {
    std::string value;
    const int r = excel::LookupValue(session, context.filename, workbook, key, column, value,
                                     sheet, context.jobMessage, keyColumn, worksheet, cachedRow);
    context.resultCode = r;
    if (r == 0) {
      block.SetCellByName(column, 0, value, true);
      any = true;
    }
  }
  excel::DeliverTable(session, &block);
  context.jobMessage = any ? u"[Quillet::GetValues]Success!" : u"[Quillet::GetValues]Failed!";
}

}  // namespace quillet::component
