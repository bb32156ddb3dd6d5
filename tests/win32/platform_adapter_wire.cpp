// What the adapter puts on the wire: a raw IDispatch of the test's own records every
// Invoke exactly as a COM server receives it.
#include <string>
#include <vector>

#include "automation/automation_error.h"
#include "automation/dispids.h"
#include "platform/win32/dispatch_adapter.h"
#include "platform_check.h"

using namespace quillet;
namespace dispid = automation::dispid;
using automation::AutomationError;
using automation::InvokeKind;
using automation::Variant;
using platform::win32::DispatchAdapter;

namespace {

// Runs only if the receiver of DISP_E_EXCEPTION calls it. The description is a fresh BSTR that the
// receiver then owns and frees.
HRESULT STDAPICALLTYPE FillLater(EXCEPINFO* info) {
  info->scode = static_cast<SCODE>(0x800A03ECu);
  info->bstrDescription = SysAllocString(L"filled in later");
  return S_OK;
}

// Lives on the test's stack, so Release never deletes. The count starts at 1 for the test itself,
// and whatever is above that is held by others.
class WireRecorder final : public IDispatch {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)) {
      *object = this;
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }  // on the stack
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    // Counted so that the test can show that the adapter never looks a member up by name.
    ++namesAsked;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID member, REFIID riid, LCID, WORD flags,
                                   DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                                   UINT*) override {
    // Everything is copied before a failure is returned, because the DISPPARAMS belong to the
    // caller and last only for the call.
    lastMember = member;
    nullIid = IsEqualIID(riid, IID_NULL);
    lastFlags = flags;
    argTypes.clear();
    named.clear();
    for (UINT i = 0; i < params->cArgs; ++i) argTypes.push_back(V_VT(&params->rgvarg[i]));
    for (UINT i = 0; i < params->cNamedArgs; ++i) named.push_back(params->rgdispidNamedArgs[i]);
    if (failure == 1 && info) {  // Excel's way: EXCEPINFO filled on demand
      *info = EXCEPINFO();
      // The scode stays zero until this callback runs, so code and text reach the adapter only if
      // it calls pfnDeferredFillIn.
      info->pfnDeferredFillIn = FillLater;
      return DISP_E_EXCEPTION;
    }
    if (failure == 2 && info) {  // a 16-bit error code instead of an scode
      *info = EXCEPINFO();
      // The scode is left zero here. The test expects 0x800A03EC from it, which is 1004 (0x3EC) in
      // the low word of 0x800A0000.
      info->wCode = 1004;
      return DISP_E_EXCEPTION;
    }
    if (failure == 3) return DISP_E_MEMBERNOTFOUND;
    if (result) {
      V_VT(result) = VT_BYREF | VT_I4;  // by reference: the adapter dereferences it
      // The result points into this object, so the receiver has to copy the 77 out; clearing a
      // by-reference VARIANT frees nothing.
      V_I4REF(result) = &answer;
    }
    return S_OK;
  }

  ULONG references = 1;
  int namesAsked = 0;
  DISPID lastMember = 0;
  bool nullIid = false;
  WORD lastFlags = 0;
  std::vector<VARTYPE> argTypes;  // rgvarg order
  std::vector<DISPID> named;
  // Selects how Invoke ends: 0 succeeds, 1 defers the EXCEPINFO, 2 gives only wCode, 3 returns a
  // bare HRESULT with no EXCEPINFO.
  int failure = 0;
  LONG answer = 77;
};

}  // namespace

WTEST(AdapterSpeaksTheDispatchProtocol) {
  WireRecorder server;
  {
    // The adapter takes over the reference it is given, so one is added for it. The count is 2
    // while it lives and 1 after the block.
    server.AddRef();
    DispatchAdapter adapter(&server);

    Variant got = adapter.Invoke(dispid::kWorksheetRange, InvokeKind::Get, {Variant::Text(u"A1"), Variant::I2(2)});
    WCHECK(got.type() == automation::VarType::I4 && got.intValue() == 77);
    WCHECK(server.lastMember == dispid::kWorksheetRange && server.nullIid);
    // A get carries both flags, as late-bound clients send it, so a server may answer with a
    // property or a method.
    WCHECK(server.lastFlags == (DISPATCH_PROPERTYGET | DISPATCH_METHOD));
    WCHECK((server.argTypes == std::vector<VARTYPE>{VT_I2, VT_BSTR}));  // last first
    WCHECK(server.named.empty());

    adapter.Invoke(dispid::kApplicationVisible, InvokeKind::Put, {Variant::Bool(false)});
    WCHECK(server.lastFlags == DISPATCH_PROPERTYPUT);
    WCHECK((server.argTypes == std::vector<VARTYPE>{VT_BOOL}));
    // The new value of a put is its one named argument; a server finds it by this DISPID and not
    // by position.
    WCHECK((server.named == std::vector<DISPID>{DISPID_PROPERTYPUT}));

    adapter.Invoke(dispid::kWorkbookSaveAs, InvokeKind::Call, {Variant::Text(u"x.csv"), Variant::I4(6), Variant::Omitted(),
                                            Variant::Int(1)});
    WCHECK(server.lastFlags == DISPATCH_METHOD);
    // The omitted argument travels as VT_ERROR in its own place. Dropping it would move the final
    // argument into the third position.
    WCHECK((server.argTypes == std::vector<VARTYPE>{VT_INT, VT_ERROR, VT_I4, VT_BSTR}));

    const struct {
      int failure;
      automation::HResult hresult, scode;
      const char* text;
    } failures[] = {
        {1, automation::kDispEException, automation::kExcelError1004, "filled in later"},
        {2, automation::kDispEException, static_cast<automation::HResult>(0x800A03ECu), ""},
        {3, automation::kDispEMemberNotFound, automation::kDispEMemberNotFound, ""},
    };
    for (const auto& f : failures) {
      server.failure = f.failure;
      // Stays false when nothing is thrown, so the check after the catch also fails a call that
      // wrongly succeeds.
      bool seen = false;
      try {
        adapter.Invoke(dispid::kWorkbooksOpen, InvokeKind::Call, {});
      } catch (const AutomationError& e) {
        seen = e.hresult() == f.hresult && e.scode() == f.scode &&
               std::string(e.what()).find(f.text) != std::string::npos;
        WCHECK_MSG(seen, e.what());
      }
      WCHECK_MSG(seen, std::to_string(f.failure));
    }
    WCHECK(server.namesAsked == 0);  // by DISPID only
    WCHECK(server.references == 2);
  }
  WCHECK(server.references == 1);  // the adapter released its reference
}
