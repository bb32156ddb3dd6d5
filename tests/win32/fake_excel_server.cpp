// An in-process COM server that the Wine tests register under the ProgID
// "Excel.Application" in their private Wine prefix, so that the module's ordinary path
// (CLSIDFromProgID, CoCreateInstance, IDispatch::Invoke) reaches a working application
// on a machine without Excel. Behind it is the embedded engine, exposed as IDispatch.
#include "engine/engine.h"
#include "platform/win32/dispatch_bridge.h"

namespace {

// {9D3F2C61-4B7A-4E0F-8C21-5A6B7C8D9E01}: the tests' own class, never a real Excel's.
const CLSID kServerClassId = {
    0x9d3f2c61, 0x4b7a, 0x4e0f, {0x8c, 0x21, 0x5a, 0x6b, 0x7c, 0x8d, 0x9e, 0x01}};

class ApplicationFactory final : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // One static factory: its references do not decide its life.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    try {
      IDispatch* application =
          quillet::platform::win32::ExposeDispatch(quillet::engine::CreateApplication());
      HRESULT hr = application->QueryInterface(riid, object);
      application->Release();
      return hr;
    } catch (...) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

ApplicationFactory g_factory;

}  // namespace

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID classId,
                                                                           REFIID riid,
                                                                           void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(classId, kServerClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return g_factory.QueryInterface(riid, object);
}

// The engine's objects do not count themselves; the server stays loaded.
extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow() { return S_FALSE; }
