// What a command sees of the component while Execute runs it.
#pragma once

#include <string>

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

  // The result's code becomes the job's; its text, when it has one, the job's message.
  // True when the operation succeeded.
  bool Take(const excel::Result& result);

  void Message(excel::MessageLevel level, excel::ResultCode code,
               const table::WideText& text) const {
    events.Message(level, code, text);
  }
  void Progress(const table::WideText& text) const { events.OnProgress(text); }
  void Value(const table::WideText& name, const table::WideText& value,
             excel::ValuePosition position) const {
    events.OnValue(name, value, position);
  }
};

}  // namespace quillet::component
