#include "automation/dispids.h"
#include "component/commands/commands.h"
#include "excel/range_reading.h"
#include "excel/workbook_operations.h"

namespace quillet::component {

namespace {

// Opens the workbook, selects the sheet and delivers the block; the code of the read.
int ReadAndDeliver(CommandContext& context) {
  excel::ExcelSession& session = context.session;
  const std::string topLeft = context.options.Get("TL");
  const std::string bottomRight = context.options.Get("BR");
  int mode = 0;
  int r = excel::Open(session, session.excelWorkbook, context.filename, context.jobMessage, mode);
  if (r == 0) {
    r = excel::SelectSheet(session, session.excelWorkbook, session.excelSheet, context.sheet,
                           context.jobMessage, mode);
  }
  if (r != 0) return r;
  context.Message(1, 1,
                  u"[Quillet::Open]Success! Reading data From: " +
                      table::NarrowToWide(context.filename));
  table::DataTable block("Column_");
  r = excel::Read(session, &block, false, false, topLeft, bottomRight, context.jobMessage);
  if (r == 0) {
    excel::DeliverTable(session, &block);
    context.jobMessage = u"[Quillet::Read]Success!";
  }
  return r;
}

void MarkSaved(excel::ExcelSession& session) {
  session.excelWorkbook.Put(automation::dispid::kWorkbookSaved, automation::Variant::Bool(true));
}

}  // namespace

void RunReadCommand(CommandContext& context) {
  try {
    context.resultCode = ReadAndDeliver(context);
  } catch (...) {
    // A failure no operation caught still leaves the workbook marked saved; the
    // dispatcher reports it.
    MarkSaved(context.session);
    throw;
  }
  // Marked saved on every path, so that quitting Excel later does not ask.
  MarkSaved(context.session);
}

}  // namespace quillet::component
