#include "automation/dispids.h"
#include "component/commands/commands.h"
#include "excel/workbook_operations.h"

namespace quillet::component {

namespace dispid = automation::dispid;
using automation::Variant;

namespace {
// The code of a macro command that failed once its workbook was open.
constexpr int kMacroFailed = 16;
}  // namespace

void RunMacroCommand(CommandContext& context) {
  excel::ExcelSession& session = context.session;
  int mode = 0;
  int r = excel::Open(session, session.excelWorkbook, context.filename, context.jobMessage, mode);
  if (r != 0) {
    // The dispatcher's closing message reports it.
    context.resultCode = r;
    return;
  }
  // From here on the command sends its own closing message (level 2), whatever fails.
  try {
    r = excel::SelectSheet(session, session.excelWorkbook, session.excelSheet, context.sheet,
                           context.jobMessage, mode);
  } catch (...) {
    // A failure no operation caught: the sheet could not be selected.
    r = kMacroFailed;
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
      context.resultCode = kMacroFailed;
    }
  }
  try {
    session.excelWorkbook.Put(dispid::kWorkbookSaved, Variant::Bool(true));
  } catch (...) {
    context.resultCode = kMacroFailed;
  }
  context.Message(2, context.resultCode, context.jobMessage);
  context.closingMessageSent = true;
}

}  // namespace quillet::component
