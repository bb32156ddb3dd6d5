#include "component/command_context.h"

#include "excel/host_notification.h"

namespace quillet::component {

void CommandContext::Message(int level, int code, const table::WideText& text) const {
  excel::NotifyMessage(notifier, level, code, text);
}

void CommandContext::Value(const table::WideText& name, const table::WideText& value,
                           int position) const {
  excel::NotifyValue(notifier, name, value, position);
}

}  // namespace quillet::component
