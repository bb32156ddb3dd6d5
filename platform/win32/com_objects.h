// Automation objects over COM: registered servers by ProgID, and any Dispatch of our own
// exposed as a real in-process IDispatch.
#pragma once

#include <string>

#include "automation/dispatch.h"

namespace quillet::platform::win32 {

// CLSIDFromProgID + CoCreateInstance (local or in-process server), behind a
// DispatchAdapter. Throws AutomationError with the failing HRESULT.
automation::DispatchPtr CreateComObject(const std::string& progId);

// target reached through a real IDispatch (VARIANTs, BSTRs, SAFEARRAYs on the way).
automation::DispatchPtr ThroughRealIDispatch(automation::DispatchPtr target);

}  // namespace quillet::platform::win32
