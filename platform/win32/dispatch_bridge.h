// An automation::Dispatch exposed as a real in-process IDispatch, so that a Dispatch of
// our own (the embedded engine's objects) is driven through Invoke, VARIANTs, BSTRs and
// SAFEARRAYs exactly like an out-of-process Automation server.
#pragma once

#include "automation/dispatch.h"
#include "platform/win32/win32_api.h"

namespace quillet::platform::win32 {

// A new IDispatch (one reference, owned by the caller) answering through target.
IDispatch* ExposeDispatch(automation::DispatchPtr target);

// The Dispatch behind an IDispatch made by ExposeDispatch, else null.
automation::DispatchPtr ExposedTarget(IDispatch* object);

}  // namespace quillet::platform::win32
