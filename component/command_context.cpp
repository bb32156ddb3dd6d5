#include "component/command_context.h"

#include "component/boundary_text.h"

namespace quillet::component {

void CommandContext::Message(int level, int code, const table::WideText& text) const {
  if (notifier) notifier->OnMessage(level, code, ToHost(text));
}

void CommandContext::Value(const table::WideText& name, const table::WideText& value,
                           int position) const {
  if (notifier) notifier->OnValue(1, ToHost(name), ToHost(value), position);
}

}  // namespace quillet::component
