#include "component/commands/commands.h"
#include "excel/failure_cause.h"
#include "excel/macro_run.h"
#include "excel/message_texts.h"
#include "excel/workbook_operations.h"

namespace quillet::component {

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
    context.NoteCause(context.resultCode,
                      excel::Because("The sheet " + excel::Quoted(context.sheet) + " of " +
                                     excel::Quoted(context.filename) + " cannot be selected"));
  }
  if (selected) {
    context.Progress(excel::texts::kRunningMacro + table::NarrowToWide(context.filename));
    const excel::MacroOutcome run = excel::RunMacro(session, context.options.Get("macro"));
    // A failed run keeps the job's message as it was.
    if (context.Take(run.result)) context.jobMessage = run.text;
  }
  try {
    excel::MarkSaved(session.excelWorkbook);
  } catch (...) {
    context.resultCode = excel::ResultCode::Failed;
    context.NoteCause(context.resultCode,
                      excel::Because("The workbook " + excel::Quoted(context.filename) +
                                     " cannot be marked as saved"));
  }
  context.SendCauses();
  context.Message(excel::MessageLevel::AfterMacro, context.resultCode, context.jobMessage);
  context.closingMessageSent = true;
}

}  // namespace quillet::component
