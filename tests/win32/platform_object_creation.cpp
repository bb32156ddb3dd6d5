// Object creation: registered servers through COM, the embedded engine behind a real
// IDispatch.
#include "automation/automation_error.h"
#include "automation/create_object.h"
#include "automation/dispids.h"
#include "module/application_factories.h"
#include "platform/platform.h"
#include "platform/win32/com_objects.h"
#include "platform/win32/dispatch_adapter.h"
#include "platform_check.h"

using namespace quillet;
using automation::AutomationError;
using automation::InvokeKind;
using platform::win32::DispatchAdapter;

WTEST(AnUnregisteredProgIdFailsWithItsHresult) {
  automation::HResult hr = 0;
  try {
    platform::win32::CreateComObject("Quillet.NoSuchServer");
  } catch (const AutomationError& e) {
    hr = e.hresult();
  }
  // hr starts at 0, so a call that does not throw fails here too. Either of the two codes will do.
  WCHECK_MSG(hr == automation::kCoEClassString || hr == automation::kRegDbEClassNotReg,
             std::to_string(hr));
}

WTEST(TheEmbeddedEngineIsReachedThroughIDispatch) {
  // Registered first, so that the factories are in place when the application is created.
  module::RegisterApplicationFactories();
  automation::DispatchPtr application = automation::CreateEmbeddedApplication();
  // The cast proves that the call goes through the adapter over IDispatch and not straight to an
  // engine object. The same is asked of the collection it returns.
  WCHECK(dynamic_cast<DispatchAdapter*>(application.get()) != nullptr);
  automation::Variant books =
      application->Invoke(automation::dispid::kApplicationWorkbooks, InvokeKind::Get, {});
  WCHECK(books.type() == automation::VarType::Dispatch &&
         dynamic_cast<DispatchAdapter*>(books.object().get()) != nullptr);
  // The check above has already recorded the failure; going on would call through a null pointer.
  if (!books.object()) return;
  automation::Variant count =
      books.object()->Invoke(automation::dispid::kCollectionCount, InvokeKind::Get, {});
  // Not 0, so a conversion that leaves n alone cannot pass for an empty collection.
  int32_t n = -1;
  WCHECK(count.ToInt32(n) && n == 0);
  // The engine's own failures come back as Excel's.
  automation::HResult hr = 0, scode = 0;
  try {
    books.object()->Invoke(automation::dispid::kWorkbooksOpen, InvokeKind::Call,
                           {automation::Variant::Text(u"Z:\\no such folder\\none.xlsx")});
  } catch (const AutomationError& e) {
    hr = e.hresult();
    scode = e.scode();
  }
  // The HRESULT only says that an exception was raised; Excel's own error 1004 travels in the
  // scode, so both must survive the way through IDispatch.
  WCHECK(hr == automation::kDispEException && scode == automation::kExcelError1004);
}
