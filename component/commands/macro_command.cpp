#include "automation/dispids.h"
#include "component/commands/commands.h"
#include "excel/message_texts.h"
#include "excel/workbook_operations.h"

namespace quillet::component {

namespace dispid = automation::dispid;
using automation::Variant;

void RunMacroCommand(CommandContext& context) {
  excel::ExcelSession& session = context.session;
  // The dispatcher's closing message reports a failure to open.
  if (!context.Take(excel::Open(session, session.excelWorkbook, context.filename, 0).result)) {
    return;
  }
  // From here on the command sends its own closing message (level 2), whatever fails.
  bool selected = false;
  try {
    selected = context.Take(
        excel::SelectSheet(session, session.excelWorkbook, session.excelSheet, context.sheet, 0)
            .result);
  } catch (...) {
    // A failure no operation caught: the sheet could not be selected.
    context.resultCode = excel::ResultCode::Failed;
  }
  if (selected) {
    context.Progress(excel::texts::kRunningMacro + table::NarrowToWide(context.filename));
    const std::string macro = context.options.Get("macro");
    try {
      session.excelSheet.Call(dispid::kWorksheetActivate, {});
      std::vector<Variant> args(31, session.omittedArg.value);
      args[0] = table::TextToVariant(macro);
      Variant result;
      session.excelApp.Call(dispid::kApplicationRun, std::move(args), &result);
      context.jobMessage = table::NarrowToWide(table::VariantToText(result));
      context.resultCode = excel::ResultCode::Success;
    } catch (...) {
      // A missing macro, a failure inside it, or a result that is no text.
      context.resultCode = excel::ResultCode::Failed;
    }
  }
  try {
    session.excelWorkbook.Put(dispid::kWorkbookSaved, Variant::Bool(true));
  } catch (...) {
    context.resultCode = excel::ResultCode::Failed;
  }
  context.Message(excel::MessageLevel::AfterMacro, context.resultCode, context.jobMessage);
  context.closingMessageSent = true;
}

}  // namespace quillet::component
