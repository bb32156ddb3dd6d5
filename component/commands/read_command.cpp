#include "automation/dispids.h"
#include "component/commands/commands.h"
#include "excel/range_reading.h"
#include "excel/workbook_operations.h"

namespace quillet::component {

void RunReadCommand(CommandContext& context) {
  excel::ExcelSession& session = context.session;
  const std::string topLeft = context.options.Get("TL");
  const std::string bottomRight = context.options.Get("BR");
  int mode = 0;
  int r = excel::Open(session, session.excelWorkbook, context.filename, context.jobMessage, mode);
  if (r == 0) {
    r = excel::SelectSheet(session, session.excelWorkbook, session.excelSheet, context.sheet,
                           context.jobMessage, mode);
  }
  if (r != 0) {
    context.resultCode = r;
  } else {
    context.Message(1, 1,
                    u"[Quillet::Open]Success! Reading data From: " +
                        table::NarrowToWide(context.filename));
    table::DataTable block("Column_");
    r = excel::Read(session, &block, false, false, topLeft, bottomRight, context.jobMessage);
    context.resultCode = r;
    if (r == 0) {
      excel::DeliverTable(session, &block);
      context.jobMessage = u"[Quillet::Read]Success!";
    }
  }
  // Marked saved on every path, so that quitting Excel later does not ask.
  session.excelWorkbook.Put(automation::dispid::kWorkbookSaved, automation::Variant::Bool(true));
}

}  // namespace quillet::component
