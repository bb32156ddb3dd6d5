// Automation objects on Windows: registered servers through COM, and the embedded
// engine exposed as a real in-process IDispatch.
#include <memory>

#include "automation/automation_error.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "platform/win32/dispatch_adapter.h"
#include "platform/win32/dispatch_bridge.h"

namespace quillet::platform {

automation::DispatchPtr CreatePlatformObject(const std::string& progId) {
  const std::u16string name = AnsiToWide(progId);
  CLSID classId;
  HRESULT hr = CLSIDFromProgID(win32::AsWide(name), &classId);
  if (FAILED(hr)) throw automation::AutomationError(hr, "no class registered as " + progId);
  IDispatch* object = nullptr;
  hr = CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                        IID_IDispatch, reinterpret_cast<void**>(&object));
  if (FAILED(hr) || !object) throw automation::AutomationError(FAILED(hr) ? hr : E_NOINTERFACE,
                                                               "cannot create " + progId);
  return std::make_shared<win32::DispatchAdapter>(object);
}

automation::DispatchPtr CreateEmbeddedObject() {
  // The engine's Application is reached through Invoke like any Automation server.
  return std::make_shared<win32::DispatchAdapter>(
      win32::ExposeDispatch(engine::CreateApplication()));
}

}  // namespace quillet::platform
