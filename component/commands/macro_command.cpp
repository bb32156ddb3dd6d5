#include "automation/dispids.h"
#include "component/commands/commands.h"
#include "excel/workbook_operations.h"

namespace quillet::component {

namespace dispid = automation::dispid;
using automation::Variant;

void RunMacroCommand(CommandContext& context) {
  excel::ExcelSession& session = context.session;
  int mode = 0;
  int r = excel::Open(session, session.excelWorkbook, context.filename, context.jobMessage, mode);
  if (r != 0) {
    // The dispatcher's closing message reports it.
    context.resultCode = r;
    return;
  }
  try {
    r = excel::SelectSheet(session, session.excelWorkbook, session.excelSheet, context.sheet,
                           context.jobMessage, mode);
  } catch (...) {
    // The workbook is open: a failure no operation caught still leaves it marked saved;
    // the dispatcher reports it.
    session.excelWorkbook.Put(dispid::kWorkbookSaved, Variant::Bool(true));
    throw;
  }
  if (r != 0) {
    context.resultCode = r;
  } else {
    context.Message(1, 1, u"Open Success! Running Macro: " + table::NarrowToWide(context.filename));
    const std::string macro = context.options.Get("macro");
    try {
      session.excelSheet.Call(dispid::kWorksheetActivate, {});
      std::vector<Variant> args(31, session.omittedArg.value);
      args[0] = table::TextToVariant(macro);
      Variant result;
      session.excelApp.Call(dispid::kApplicationRun, std::move(args), &result);
      context.jobMessage = table::NarrowToWide(table::VariantToText(result));
      context.resultCode = 0;
    } catch (...) {
      // A missing macro, a failure inside it, or a result that is no text.
      context.resultCode = 16;
    }
  }
  session.excelWorkbook.Put(dispid::kWorkbookSaved, Variant::Bool(true));
  context.Message(2, context.resultCode, context.jobMessage);
  context.closingMessageSent = true;
}

}  // namespace quillet::component
