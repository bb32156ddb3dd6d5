/*
 * Wraps a Dispatch in a reference-counted COM object and can find that Dispatch again from the
 * bare interface pointer. A call arrives at Invoke, which passes it to Answer; there the VARIANTs
 * are put back into natural order, the flags select Get, Put or Call, and the target's answer is
 * written to the result. Exceptions from the target are turned into HRESULTs in Invoke. The way
 * back relies on a private interface ID that the wrapper answers in QueryInterface.
 */
#include "platform/win32/dispatch_bridge.h"

#include <new>

#include "platform/win32/variant_conversion.h"

namespace quillet::platform::win32 {

using automation::AutomationError;
using automation::InvokeKind;
using automation::Variant;

namespace {

// Answers QueryInterface only on our own objects, so an IDispatch handed back to us can
// be recognised and its Dispatch used directly.
// {5C3A9E71-0B8D-4F1E-9A52-7D4C16E2B803}
const IID kExposedDispatchId = {
    0x5c3a9e71, 0x0b8d, 0x4f1e, {0x9a, 0x52, 0x7d, 0x4c, 0x16, 0xe2, 0xb8, 0x03}};

// Lives on the heap and is destroyed by its own Release, so it must be made with new. It holds the
// target for as long as any COM reference to it remains.
class ExposedDispatch final : public IDispatch {
 public:
  explicit ExposedDispatch(automation::DispatchPtr target) : target_(std::move(target)) {}

  const automation::DispatchPtr& target() const { return target_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) ||
        IsEqualIID(riid, kExposedDispatchId)) {
      *object = static_cast<IDispatch*>(this);
      // The pointer handed out carries its own reference, which the caller must release.
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because the object, and references_ with it, is gone after the
    // delete.
    LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // Zero tells callers that there is no type information to ask for.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** info) override {
    if (info) *info = nullptr;
    return DISP_E_BADINDEX;
  }
  // Names are not resolved here, so a caller must already know the DISPID it passes to Invoke.
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return E_NOTIMPL;
  }

  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                   UINT* argumentError) override {
    if (!IsEqualIID(riid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
    // A C++ exception must not cross a COM call, so each one ends here as an HRESULT.
    try {
      return Answer(member, flags, params, result, info, argumentError);
    } catch (const AutomationError& e) {
      // Only DISP_E_EXCEPTION comes with an EXCEPINFO; other codes say all there is in the return
      // value.
      if (e.hresult() != DISP_E_EXCEPTION) return e.hresult();
      if (info) {
        *info = EXCEPINFO();
        // The caller of Invoke owns the strings set below and frees them, as DispatchAdapter does.
        info->scode = e.scode();
        info->bstrSource = SysAllocString(L"Quillet");
        info->bstrDescription = SysAllocString(AsWide(WideFromUtf8(e.what())));
      }
      return DISP_E_EXCEPTION;
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    } catch (...) {
      return E_UNEXPECTED;
    }
  }

 private:
  // Private, so that outside code cannot delete the object or place it on the stack past its
  // reference count.
  ~ExposedDispatch() = default;

  HRESULT Answer(DISPID member, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* /*info*/, UINT* /*argumentError*/) {
    const UINT count = params ? params->cArgs : 0;
    const UINT named = params ? params->cNamedArgs : 0;
    if (count && !params->rgvarg) return E_INVALIDARG;
    if (named && !params->rgdispidNamedArgs) return E_INVALIDARG;

    // Assignment by reference is treated as a plain put.
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (put) {
      // Exactly the assigned value is named; it comes first in rgvarg.
      if (named != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_PARAMNOTFOUND;
      if (count < 1) return DISP_E_BADPARAMCOUNT;
    } else if (named != 0) {
      return DISP_E_NONAMEDARGS;
    }

    // Natural order: the positional arguments are stored last first; a put's value goes
    // at the end.
    std::vector<Variant> args;
    args.reserve(count);
    // For a put with cArgs 3, positional is 2: the loop takes rgvarg[2], then rgvarg[1], and the
    // assigned value rgvarg[0] is added last. This undoes the reversal made by
    // DispatchAdapter::Invoke.
    const UINT positional = put ? count - 1 : count;
    for (UINT i = 0; i < positional; ++i)
      args.push_back(FromVariant(params->rgvarg[count - 1 - i], ObjectSide::Callee));
    if (put) args.push_back(FromVariant(params->rgvarg[0], ObjectSide::Callee));

    Variant answer;
    if (put) {
      answer = target_->Invoke(member, InvokeKind::Put, std::move(args));
    } else if ((flags & DISPATCH_PROPERTYGET) && (flags & DISPATCH_METHOD)) {
      // Either a property or a method: the property first, as Automation servers do.
      try {
        // args is not moved here, since the Call below may still need it.
        answer = target_->Invoke(member, InvokeKind::Get, args);
      } catch (const AutomationError& e) {
        // Only an unknown member leads to a second try; any other failure belongs to the property
        // itself and is passed on.
        if (e.hresult() != DISP_E_MEMBERNOTFOUND) throw;
        answer = target_->Invoke(member, InvokeKind::Call, std::move(args));
      }
    } else if (flags & DISPATCH_PROPERTYGET) {
      answer = target_->Invoke(member, InvokeKind::Get, std::move(args));
    } else if (flags & DISPATCH_METHOD) {
      answer = target_->Invoke(member, InvokeKind::Call, std::move(args));
    } else {
      return DISP_E_MEMBERNOTFOUND;
    }
    // A caller that wants no answer passes null. Otherwise the VARIANT is initialised, not
    // cleared, because its earlier content may be garbage.
    if (result) {
      VariantInit(result);
      TakeIntoVariant(std::move(answer), *result);
    }
    return S_OK;
  }

  LONG references_ = 1;
  automation::DispatchPtr target_;
};

}  // namespace

IDispatch* ExposeDispatch(automation::DispatchPtr target) {
  return new ExposedDispatch(std::move(target));
}

automation::DispatchPtr ExposedTarget(IDispatch* object) {
  if (!object) return nullptr;
  IDispatch* own = nullptr;
  // Only an object that answers to the private ID may be cast to ExposedDispatch; for a foreign
  // one the result is null.
  if (FAILED(object->QueryInterface(kExposedDispatchId, reinterpret_cast<void**>(&own))) || !own)
    return nullptr;
  automation::DispatchPtr target = static_cast<ExposedDispatch*>(own)->target();
  // Gives back the reference QueryInterface added; the caller's own reference to object is
  // untouched.
  own->Release();
  return target;
}

}  // namespace quillet::platform::win32
