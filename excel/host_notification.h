// The one place where the component calls the host's notifier. Every notification of
// the component, its commands and the operations below them goes through here, and
// nothing is sent when the host registered no notifier.
#pragma once

#include "quillet/plugin.h"
#include "table/text_conversion.h"

namespace quillet::excel {

// OnMessage (level, code, text) of the notifier; nothing when notifier is null.
void NotifyMessage(HostNotifier* notifier, int level, int code, const table::WideText& text);

// OnValue (1, name, value, position) of the notifier; nothing when notifier is null.
void NotifyValue(HostNotifier* notifier, const table::WideText& name,
                 const table::WideText& value, int position);

}  // namespace quillet::excel
