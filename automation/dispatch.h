// Late-bound invocation by DISPID: the only way excel/ reaches a spreadsheet
// application. On Linux the embedded engine implements it; on Windows an adapter over a
// real IDispatch* does.
#pragma once

#include <vector>

#include "automation/automation_error.h"
#include "automation/variant.h"

namespace quillet::automation {

enum class InvokeKind {
  Get,   // property get (DISPATCH_PROPERTYGET)
  Put,   // property put (DISPATCH_PROPERTYPUT); the last argument is the value assigned
  Call,  // method call (DISPATCH_METHOD)
};

class Dispatch {
 public:
  virtual ~Dispatch() = default;

  // Invokes a member. Arguments come in their natural order (first argument first);
  // an omitted optional argument is Variant::Omitted() or simply absent at the end.
  // A failure throws AutomationError: DISP_E_MEMBERNOTFOUND for an unknown DISPID or
  // kind, DISP_E_BADPARAMCOUNT, DISP_E_TYPEMISMATCH, or DISP_E_EXCEPTION with the
  // object's own scode (0x800A03EC for Excel's errors).
  virtual Variant Invoke(DispId member, InvokeKind kind, std::vector<Variant> args) = 0;
};

}  // namespace quillet::automation
