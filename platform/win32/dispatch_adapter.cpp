/*
 * Carries a call across the COM boundary: arguments become VARIANTs, IDispatch::Invoke runs, and
 * the outcome returns as a Variant or a C++ exception. The converted arguments belong to a list
 * local to the call, which clears them on return and on a throw alike. A failing HRESULT goes to
 * one helper, which builds the exception from the EXCEPINFO.
 */
#include "platform/win32/dispatch_adapter.h"

#include <new>

#include "platform/win32/variant_conversion.h"

namespace quillet::platform::win32 {

using automation::AutomationError;
using automation::InvokeKind;
using automation::Variant;

namespace {

// Clears the argument VARIANTs of one call.
struct ArgumentList {
  std::vector<VARIANT> values;
  explicit ArgumentList(size_t count) : values(count) {
    // Each VARIANT must be valid before the first conversion, because the destructor clears them
    // all even if a conversion throws halfway.
    for (VARIANT& v : values) VariantInit(&v);
  }
  ~ArgumentList() {
    for (VARIANT& v : values) VariantClear(&v);
  }
};

[[noreturn]] void ThrowInvokeFailure(HRESULT hr, EXCEPINFO& info) {
  std::string description;
  HRESULT scode = 0;
  if (hr == DISP_E_EXCEPTION) {
    // A server may put off filling in the details until this callback, so it runs before any field
    // is read.
    if (info.pfnDeferredFillIn) info.pfnDeferredFillIn(&info);
    scode = info.scode;
    // An object may report a 16-bit error code instead of an scode.
    if (scode == 0 && info.wCode != 0) scode = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_CONTROL, info.wCode);
    description = Utf8FromWide(FromBStr(info.bstrDescription));
  }
  // The strings belong to the caller of Invoke; SysFreeString accepts null for those not set.
  SysFreeString(info.bstrSource);
  SysFreeString(info.bstrDescription);
  SysFreeString(info.bstrHelpFile);
  if (hr == E_OUTOFMEMORY) throw std::bad_alloc();
  throw AutomationError(hr, description, scode);
}

}  // namespace

DispatchAdapter::~DispatchAdapter() { object_->Release(); }

Variant DispatchAdapter::Invoke(automation::DispId member, InvokeKind kind,
                                automation::Arguments args) {
  const size_t count = args.size();
  if (kind == InvokeKind::Put && count == 0) throw AutomationError(automation::kDispEBadParamCount);

  // rgvarg holds the arguments last first.
  ArgumentList list(count);
  // With three arguments, args[0] goes to values[2] and args[2] to values[0]; for a Put that last
  // one is the assigned value.
  for (size_t i = 0; i < count; ++i) ToVariant(args[i], list.values[count - 1 - i]);

  DISPID putId = DISPID_PROPERTYPUT;
  DISPPARAMS params = {};
  params.rgvarg = count ? list.values.data() : nullptr;
  params.cArgs = static_cast<UINT>(count);
  WORD flags = DISPATCH_METHOD;
  switch (kind) {
    case InvokeKind::Get:
      // Both flags let the server answer whether the member is a property or a method.
      flags = DISPATCH_PROPERTYGET | DISPATCH_METHOD;
      break;
    case InvokeKind::Put:
      // The assigned value (rgvarg[0]) is the one named argument DISPID_PROPERTYPUT.
      flags = DISPATCH_PROPERTYPUT;
      params.rgdispidNamedArgs = &putId;
      params.cNamedArgs = 1;
      break;
    case InvokeKind::Call:
      flags = DISPATCH_METHOD;
      break;
  }

  ScopedVariant result;
  EXCEPINFO info = {};
  UINT argumentError = 0;
  HRESULT hr = object_->Invoke(member, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                               result.get(), &info, &argumentError);
  if (FAILED(hr)) ThrowInvokeFailure(hr, info);
  return TakeFromVariant(*result.get(), ObjectSide::Caller);
}

}  // namespace quillet::platform::win32
