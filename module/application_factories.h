// The composition root: which object answers CreateObject("Excel.Application") and which
// is the embedded engine's Application. The module registers them while it loads.
#pragma once

namespace quillet::module {

// Linux: the embedded engine answers "Excel.Application". Windows: COM answers it, and the
// embedded engine is reached through a real in-process IDispatch.
void RegisterApplicationFactories();

}  // namespace quillet::module
