// Creation of Automation objects by ProgID.
#pragma once

#include <functional>
#include <string>

#include "automation/dispatch.h"

namespace quillet::automation {

// The object registered under progId ("Excel.Application"). Throws AutomationError when
// it cannot be created. Implemented by the platform layer.
DispatchPtr CreateObject(const std::string& progId);

// The embedded spreadsheet engine's Application object, whatever is installed.
// Implemented by the platform layer (on Windows: wrapped as a real in-process IDispatch).
DispatchPtr CreateEmbeddedApplication();

// Tests replace object creation with their own factory (an empty function restores the
// platform's). The factory is used by CreateObject only.
using ObjectFactory = std::function<DispatchPtr(const std::string& progId)>;
void SetObjectFactoryForTesting(ObjectFactory factory);

}  // namespace quillet::automation
