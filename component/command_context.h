// What a command sees of the component while Execute runs it.
#pragma once

#include <string>
#include <vector>

#include "component/host_events.h"
#include "excel/excel_session.h"
#include "excel/result.h"
#include "table/data_table.h"
#include "table/option_map.h"
#include "table/text_conversion.h"

namespace quillet::component {

struct CommandContext {
  excel::ExcelSession& session;     // the component's Excel objects
  table::DataTable& table;          // the component's cell parameters
  const table::OptionMap& options;  // the component's options
  HostEvents& events;               // the host's notifier, when it registered one
  std::string filename;             // resolved "filename"
  std::string sheet;                // resolved "sheet"
  excel::ResultCode resultCode = excel::ResultCode::Success;
  table::WideText jobMessage;
  bool closingMessageSent = false;  // set by the macro command, which sends its own

  // Why steps of the job failed, in order, each text once; sent before the closing
  // message (SendCauses).
  struct Cause {
    excel::ResultCode code;
    table::WideText text;
  };
  std::vector<Cause> causes;

  // The result's code becomes the job's; its text, when it has one, the job's message,
  // and its cause one of the job's causes. True when the operation succeeded.
  bool Take(const excel::Result& result);
  // A cause of the job, with the code of the failure it explains; a text already noted
  // is not noted again.
  void NoteCause(excel::ResultCode code, const table::WideText& text);
  // Each cause noted so far goes to the events (which send it when the host asked for
  // causes); they are then forgotten.
  void SendCauses();

  void Message(excel::MessageLevel level, excel::ResultCode code,
               const table::WideText& text) const {
    events.Message(level, code, text);
  }
  void Progress(const table::WideText& text) const { events.OnProgress(text); }
  void Value(const table::WideText& name, const table::WideText& value,
             excel::ValuePosition position) const {
    events.OnValue(name.c_str(), value.c_str(), position);
  }
};

}  // namespace quillet::component
