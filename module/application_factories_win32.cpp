// The composition root on Windows: COM answers "Excel.Application"; the embedded engine's
// Application is reached through Invoke like any Automation server.
#include "automation/create_object.h"
#include "engine/engine.h"
#include "module/application_factories.h"
#include "platform/win32/com_objects.h"

namespace quillet::module {

void RegisterApplicationFactories() {
  automation::SetObjectFactories(
      [](const std::string& progId) { return platform::win32::CreateComObject(progId); },
      [] { return platform::win32::ThroughRealIDispatch(engine::CreateApplication()); });
}

}  // namespace quillet::module
