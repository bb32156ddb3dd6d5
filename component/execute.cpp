// The Execute dispatcher: resolves the key parameters, updates the working folder, runs
// the named command and sends the one closing message.
#include <exception>

#include "automation/ascii_case.h"
#include "component/command_context.h"
#include "component/command_selection.h"
#include "component/quillet_component.h"
#include "excel/failure_cause.h"
#include "excel/message_texts.h"
#include "table/text_compare.h"
#include "table/text_conversion.h"

namespace quillet::component {

namespace {

// What a failure that no operation caught stopped, with its own description.
table::WideText UncaughtFailureCause(const std::string& command, const CommandContext& context) {
  std::string what = "The " + command + " command stopped";
  if (!context.filename.empty()) what += " on " + excel::Quoted(context.filename);
  if (!context.sheet.empty()) what += ", sheet " + excel::Quoted(context.sheet);
  return excel::Because(what);
}

}  // namespace

void QuilletComponent::UpdateWorkingDir(const std::string& filename) {
  if (filename.empty()) return;
  const size_t separator = table::FindLastSeparator(filename);
  // A name without folder keeps the folder of an earlier call.
  if (separator != std::string::npos) workingDir_ = filename.substr(0, separator + 1);
}

excel::JobSettings QuilletComponent::ReadJobSettings() const {
  excel::JobSettings settings;
  settings.embedded = automation::EqualsIgnoreAsciiCase(options_.Get("engine"), "embedded");
  table::TextToBool(options_.Get("visible"), settings.visible);
  settings.dataOffset = table::TextToInt(options_.Get("dataoffset"), 0);
  table::TextToBool(options_.Get("typed"), settings.typed);
  settings.workingDir = workingDir_;
  return settings;
}

void QuilletComponent::Execute() {
  if (executing_) {
    // Called from one of the host's callbacks: the running command keeps the component.
    if (!deletionDeferred_) {
      try {
        events_.Message(excel::MessageLevel::Job, excel::ResultCode::Failed,
                       excel::texts::kNestedExecute);
      } catch (...) {
      }
    }
    return;
  }
  executing_ = true;
  RunCommand();
  executing_ = false;
  if (deletionDeferred_) {
    // The host deleted the component from a callback: it goes now, and this call
    // touches nothing of it afterwards.
    QuilletDeletingDtor(deferredDeleteFlags_);
    return;
  }
  StorePendingParameters();
}

void QuilletComponent::RunCommand() {
  CommandContext context{session_, table_, options_, events_, std::string(), std::string(),
                         excel::ResultCode::Success, table::WideText(), false, {}};
  std::string command;
  try {
    bool diagnostics = false, progress = false;
    table::TextToBool(options_.Get("diagnostics"), diagnostics);
    table::TextToBool(options_.Get("progress"), progress);
    events_.BeginJob(diagnostics, progress);
    const std::string filename = ResolveParameter("filename");
    UpdateWorkingDir(filename);
    session_.settings = ReadJobSettings();
    command = ResolveParameter("function");
    context.filename = filename;
    context.sheet = ResolveParameter("sheet");
    if (CommandFunction run = SelectCommand(command)) run(context);
  } catch (...) {
    // An Automation failure (or any other) that no operation caught ends the command;
    // jobMessage stays as the command left it.
    context.resultCode = excel::ResultCode::Failed;
    try {
      // The command may have named the failure already.
      if (context.causes.empty()) {
        context.NoteCause(context.resultCode, UncaughtFailureCause(command, context));
      }
    } catch (...) {
      // Out of memory: the closing message still goes.
    }
  }
  if (context.closingMessageSent) return;
  try {
    context.SendCauses();
    context.Message(excel::MessageLevel::Job, context.resultCode, context.jobMessage);
  } catch (...) {
    // Nothing crosses the host interface, not even a failing notifier.
  }
}

}  // namespace quillet::component
