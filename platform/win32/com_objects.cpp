// Automation objects on Windows: registered servers through COM, and a Dispatch of our
// own exposed as a real in-process IDispatch.
#include "platform/win32/com_objects.h"

#include <memory>

#include "automation/automation_error.h"
#include "platform/platform.h"
#include "platform/win32/dispatch_adapter.h"
#include "platform/win32/dispatch_bridge.h"

namespace quillet::platform::win32 {

// COM must already be initialised on the calling thread, or CoCreateInstance fails and that
// failure is thrown from here.
automation::DispatchPtr CreateComObject(const std::string& progId) {
  const std::u16string name = AnsiToWide(progId);
  CLSID classId;
  HRESULT hr = CLSIDFromProgID(AsWide(name), &classId);
  if (FAILED(hr)) throw automation::AutomationError(hr, "no class registered as " + progId);
  IDispatch* object = nullptr;
  hr = CoCreateInstance(classId, nullptr, CLSCTX_LOCAL_SERVER | CLSCTX_INPROC_SERVER,
                        IID_IDispatch, reinterpret_cast<void**>(&object));
  // A success code with a null pointer is reported as E_NOINTERFACE, so the exception always
  // carries a failing HRESULT.
  if (FAILED(hr) || !object) throw automation::AutomationError(FAILED(hr) ? hr : E_NOINTERFACE,
                                                               "cannot create " + progId);
  // The adapter takes over the one reference CoCreateInstance gave, so nothing is released here.
  return std::make_shared<DispatchAdapter>(object);
}

// ExposeDispatch returns one reference, which the adapter's destructor gives back.
automation::DispatchPtr ThroughRealIDispatch(automation::DispatchPtr target) {
  return std::make_shared<DispatchAdapter>(ExposeDispatch(std::move(target)));
}

}  // namespace quillet::platform::win32
