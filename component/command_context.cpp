#include "component/command_context.h"

#include "excel/host_notification.h"

namespace quillet::component {

bool CommandContext::Take(const excel::Result& result) {
  resultCode = excel::TakeResult(result, jobMessage);
  return result.ok();
}

void CommandContext::Message(excel::MessageLevel level, excel::ResultCode code,
                             const table::WideText& text) const {
  excel::NotifyMessage(notifier, static_cast<int>(level), static_cast<int>(code), text);
}

void CommandContext::Progress(const table::WideText& text) const {
  Message(excel::MessageLevel::Job, excel::ResultCode::Progress, text);
}

void CommandContext::Value(const table::WideText& name, const table::WideText& value,
                           excel::ValuePosition position) const {
  excel::NotifyValue(notifier, name, value, static_cast<int>(position));
}

}  // namespace quillet::component
