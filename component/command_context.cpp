#include "component/command_context.h"

#include "component/boundary_text.h"

namespace quillet::component {

// The host's notifier is the host's own object: its table of operations need not carry
// the type information that the undefined-behaviour sanitizer's vptr check reads (a host
// written in C or built by MSVC has none of ours), so that check is off for these calls.
#if defined(__GNUC__) || defined(__clang__)
#define QUILLET_CALLS_HOST_OBJECT __attribute__((no_sanitize("vptr")))
#else
#define QUILLET_CALLS_HOST_OBJECT
#endif

QUILLET_CALLS_HOST_OBJECT
void CommandContext::Message(int level, int code, const table::WideText& text) const {
  if (notifier) notifier->OnMessage(level, code, ToHost(text));
}

QUILLET_CALLS_HOST_OBJECT
void CommandContext::Value(const table::WideText& name, const table::WideText& value,
                           int position) const {
  if (notifier) notifier->OnValue(1, ToHost(name), ToHost(value), position);
}

}  // namespace quillet::component
